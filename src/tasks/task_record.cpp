#include "tasks/task_record.h"

#include "shared/clock.h"

namespace bathsrv {

QVariant TaskRecord::value(QStringView) const { return {}; }
bool TaskRecord::setValue(QStringView, const QVariant&) { return false; }
const QList<TaskColumn>& taskColumns() { static const QList<TaskColumn> c; return c; }
const TaskColumn* findTaskColumn(QStringView) { return nullptr; }
QList<std::pair<int, QString>> runFreqChoices() { return {}; }
QList<std::pair<int, QString>> dayFreqChoices() { return {}; }
QStringList cycleTypeChoices() { return {}; }
TaskRecord NewTaskDefaults(const Clock&) { return {}; }
QString newTaskId() { return {}; }

}  // namespace bathsrv
