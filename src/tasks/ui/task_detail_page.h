#pragma once

#include "tasks/task_record.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace bathsrv {

// The "任务明细" page: one control per column of a task. It shows the record it was given and
// writes every change the user makes into its own copy of it, column by column, so that the
// columns nobody touched keep exactly the values they had (NULL included).
class TaskDetailPage final : public QWidget {
    Q_OBJECT
public:
    explicit TaskDetailPage(QWidget* parent = nullptr);

    // Shows the record (an empty one clears the page); the page's copy becomes this record.
    void setRecord(const TaskRecord& record);
    // The page's copy, with the user's changes.
    const TaskRecord& record() const { return m_record; }

    QLineEdit* taskNameEdit() const { return m_taskName; }
    QLineEdit* taskProcEdit() const { return m_taskProc; }

    // The date shown in a time box holding no value, and the date kept under a time of day
    // typed into a box that held none: day 0 of the database's day count.
    static QDate emptyTimeDate();

private:
    void build();
    void bindText(QLineEdit* edit, std::optional<QString> TaskRecord::*field);
    void bindFlag(QCheckBox* box, std::optional<bool> TaskRecord::*field);
    void bindMonthDay(QComboBox* box, std::optional<int> TaskRecord::*field);
    void bindTime(QTimeEdit* edit, std::optional<DayTime> TaskRecord::*field);
    void bindDate(QDateEdit* edit, std::optional<DayTime> TaskRecord::*field);
    void bindChoice(QButtonGroup* group, std::optional<int> TaskRecord::*field);

    QLineEdit* m_taskName = nullptr;
    QLineEdit* m_taskProc = nullptr;
    TaskRecord m_record;
    bool m_loading = false;
    // Each binding reloads its control from m_record.
    std::vector<std::function<void()>> m_loaders;
};

}  // namespace bathsrv
