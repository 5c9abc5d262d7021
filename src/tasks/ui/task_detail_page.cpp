/*
 * Builds the form for one task and ties its controls to the fields of m_record. Each binding has
 * two halves: a loader, which copies the field into the control, and a signal handler, which
 * copies a user's change back into that field. setRecord() replaces m_record and runs the loaders,
 * with m_loading set so that nothing is written back meanwhile. Bindings name their field by a
 * pointer to member, so one bind method serves every field of its kind. The loaders are registered
 * by build(), which therefore has to run before the first setRecord().
 */
#include "tasks/ui/task_detail_page.h"

#include "tasks/ui/ansi_length_validator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <array>
#include <limits>

namespace bathsrv {

namespace {

// Without an AM/PM part, "hh" counts the hours from 00 to 23.
const QString kTimeFormat = QStringLiteral("hh:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Limits a text box to the size of its column, as the database counts it.
void limitToColumn(QLineEdit* edit, const QString& column)
{
    // A column that is not found, or that has no text size, leaves the box without a limit. The
    // edit box is the validator's parent and deletes it.
    const TaskColumn* info = findTaskColumn(column);
    if (info && info->textSize > 0)
        edit->setValidator(new AnsiLengthValidator(info->textSize, edit));
}

QLineEdit* lineEdit(const QString& name, const QString& column, int width)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    // A width of 0 leaves the box free to stretch, as the memo box does.
    if (width > 0)
        edit->setFixedWidth(width);
    limitToColumn(edit, column);
    return edit;
}

QTimeEdit* timeEdit(const QString& name)
{
    auto* edit = new QTimeEdit;
    edit->setObjectName(name);
    edit->setDisplayFormat(kTimeFormat);
    return edit;
}

QDateEdit* dateEdit(const QString& name)
{
    auto* edit = new QDateEdit;
    edit->setObjectName(name);
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
    // The lowest date stands for "no date": shown blank, and choosing it stores NULL. The
    // database's own dates start later, so no stored date is taken for it.
    edit->setSpecialValueText(QStringLiteral(" "));
    return edit;
}

QLabel* label(const char* text)
{
    return new QLabel(QString::fromUtf8(text));
}

}  // namespace

TaskDetailPage::TaskDetailPage(QWidget* parent) : QWidget(parent)
{
    build();
    // Loading an empty record puts the controls into their NULL look, for example no radio button
    // chosen, instead of the defaults the widgets start with.
    setRecord(TaskRecord());
}

QDate TaskDetailPage::emptyTimeDate()
{
    return QDate(1899, 12, 30);
}

void TaskDetailPage::setRecord(const TaskRecord& record)
{
    // The loaders read m_record, not the argument, so the copy has to come first.
    m_record = record;
    // Loading must not count as editing. A NULL text is shown as an empty box, and without this
    // flag and the signal blockers that display could be written back and turn NULL into an empty
    // text.
    m_loading = true;
    for (const auto& load : m_loaders)
        load();
    m_loading = false;
}

void TaskDetailPage::bindText(QLineEdit* edit, std::optional<QString> TaskRecord::*field)
{
    // The lambdas keep bare pointers to the control. That holds because the controls are children
    // of the page and live as long as it does.
    m_loaders.push_back([this, edit, field] {
        const QSignalBlocker block(edit);
        edit->setText((m_record.*field).value_or(QString()));
    });
    // A box the user fills and then clears stores an empty text, not NULL; only a column whose
    // text never changed keeps its NULL.
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        if (!m_loading)
            m_record.*field = text;
    });
}

void TaskDetailPage::bindFlag(QCheckBox* box, std::optional<bool> TaskRecord::*field)
{
    m_loaders.push_back([this, box, field] {
        const QSignalBlocker block(box);
        // NULL and false look the same, both unticked. Ticking and unticking a NULL flag leaves it
        // false.
        box->setChecked((m_record.*field).value_or(false));
    });
    connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
        if (!m_loading)
            m_record.*field = checked;
    });
}

void TaskDetailPage::bindMonthDay(QComboBox* box, std::optional<int> TaskRecord::*field)
{
    m_loaders.push_back([this, box, field] {
        const QSignalBlocker block(box);
        const std::optional<int> day = m_record.*field;
        // A stored day outside the offered range is shown as no choice rather than a wrong one.
        box->setCurrentIndex(day && *day >= 0 && *day < box->count() ? *day : -1);
    });
    connect(box, &QComboBox::currentIndexChanged, this, [this, field](int index) {
        // Index -1 means no choice and is not a day, so it never reaches the record.
        if (!m_loading && index >= 0)
            m_record.*field = index;
    });
}

void TaskDetailPage::bindTime(QTimeEdit* edit, std::optional<DayTime> TaskRecord::*field)
{
    m_loaders.push_back([this, edit, field] {
        const QSignalBlocker block(edit);
        const std::optional<DayTime> value = m_record.*field;
        // NULL is shown as 00:00:00. The record still holds NULL, because the field is written
        // only when the shown time changes.
        edit->setTime(value ? value->timeOfDay() : QTime(0, 0));
    });
    // Only the time of day is edited; the date stored under it stays.
    connect(edit, &QTimeEdit::timeChanged, this, [this, field](QTime time) {
        if (m_loading)
            return;
        const std::optional<DayTime> old = m_record.*field;
        // Choosing 08:30:00 in a box that held NULL stores 1899-12-30 08:30:00. If the field held
        // 2024-05-01 07:00:00, the result is 2024-05-01 08:30:00.
        m_record.*field = DayTime::fromDateAndTime(old ? old->date() : emptyTimeDate(), time);
    });
}

void TaskDetailPage::bindDate(QDateEdit* edit, std::optional<DayTime> TaskRecord::*field)
{
    m_loaders.push_back([this, edit, field] {
        const QSignalBlocker block(edit);
        const std::optional<DayTime> value = m_record.*field;
        edit->setDate(value ? value->date() : edit->minimumDate());
    });
    // Only the date is edited; a time of day stored with it (a new task's start) stays.
    connect(edit, &QDateEdit::dateChanged, this, [this, edit, field](QDate date) {
        if (m_loading)
            return;
        // Choosing the blank date drops the whole value, its time of day included, so a date
        // chosen afterwards starts at midnight.
        if (date == edit->minimumDate()) {
            m_record.*field = std::nullopt;
            return;
        }
        const std::optional<DayTime> old = m_record.*field;
        // A start of 2024-05-01 09:30 moved to May 2 becomes 2024-05-02 09:30.
        m_record.*field = DayTime::fromDateAndTime(date, old ? old->timeOfDay() : QTime(0, 0));
    });
}

void TaskDetailPage::bindChoice(QButtonGroup* group, std::optional<int> TaskRecord::*field)
{
    m_loaders.push_back([this, group, field] {
        const QSignalBlocker block(group);
        const std::optional<int> value = m_record.*field;
        // The button ids are the stored values, so a value without a button yields nullptr and the
        // loop below unticks all of them. The stored value itself stays in the record until the
        // user picks a button.
        QAbstractButton* chosen = value ? group->button(*value) : nullptr;
        // An exclusive group cannot show "nothing chosen" (NULL or an unknown value) otherwise.
        group->setExclusive(false);
        for (QAbstractButton* button : group->buttons()) {
            // The blocker on the group does not cover the buttons' own signals, so each button
            // gets one as well.
            const QSignalBlocker blockButton(button);
            button->setChecked(button == chosen);
        }
        group->setExclusive(true);
    });
    // A change of choice toggles two buttons, the old one off and the new one on; only the second
    // report carries the new value.
    connect(group, &QButtonGroup::idToggled, this, [this, field](int id, bool checked) {
        if (!m_loading && checked)
            m_record.*field = id;
    });
}

void TaskDetailPage::build()
{
    // Widgets are created without a parent and get one when their layout is attached to the page
    // or to a group box. A new field needs a control placed in a layout and one bind call; without
    // the bind call it is neither shown nor changed.
    auto* page = new QVBoxLayout(this);

    // Name, procedure, in force.
    m_taskName = lineEdit(QStringLiteral("edtTaskName"), QStringLiteral("taskname"), 180);
    m_taskProc = lineEdit(QStringLiteral("edtTaskProc"), QStringLiteral("taskproc"), 220);
    auto* active = new QCheckBox(QStringLiteral("任务是否有效"));
    active->setObjectName(QStringLiteral("chkIsActive"));
    auto* top = new QHBoxLayout;
    top->addWidget(label("任务名称"));
    top->addWidget(m_taskName);
    top->addSpacing(16);
    top->addWidget(label("数据库过程名称"));
    top->addWidget(m_taskProc);
    top->addSpacing(16);
    top->addWidget(active);
    top->addStretch();
    page->addLayout(top);
    bindText(m_taskName, &TaskRecord::taskname);
    bindText(m_taskProc, &TaskRecord::taskproc);
    bindFlag(active, &TaskRecord::isActive);

    auto* memo = lineEdit(QStringLiteral("edtMemo"), QStringLiteral("memo"), 0);
    auto* second = new QHBoxLayout;
    second->addWidget(label("任务说明"));
    second->addWidget(memo, 1);
    page->addLayout(second);
    bindText(memo, &TaskRecord::memo);

    // Validity period.
    auto* period = new QGroupBox(QStringLiteral("持续时间"));
    period->setObjectName(QStringLiteral("grpPeriod"));
    auto* begin = dateEdit(QStringLiteral("dtBegindate"));
    auto* hasEnd = new QCheckBox(QStringLiteral("任务是否有结束日期"));
    hasEnd->setObjectName(QStringLiteral("chkIsenddate"));
    auto* end = dateEdit(QStringLiteral("dtEnddate"));
    auto* periodRow = new QHBoxLayout(period);
    periodRow->addWidget(label("任务开始日期"));
    periodRow->addWidget(begin);
    periodRow->addSpacing(16);
    periodRow->addWidget(hasEnd);
    periodRow->addSpacing(16);
    periodRow->addWidget(label("任务结束日期"));
    periodRow->addWidget(end);
    periodRow->addStretch();
    page->addWidget(period);
    bindDate(begin, &TaskRecord::begindate);
    // The tick and the end date are separate columns: unticking the box neither clears nor
    // disables the date.
    bindFlag(hasEnd, &TaskRecord::isenddate);
    bindDate(end, &TaskRecord::enddate);

    // Which days: every day, chosen weekdays, chosen days of the month.
    auto* runFreq = new QGroupBox(QStringLiteral("执行频率"));
    runFreq->setObjectName(QStringLiteral("rgRunFreq"));
    auto* runGrid = new QGridLayout(runFreq);
    auto* runGroup = new QButtonGroup(runFreq);
    runGroup->setObjectName(QStringLiteral("runFreqGroup"));
    // Fields and captions are matched by position, so both arrays must keep the same order.
    const std::array<std::optional<bool> TaskRecord::*, 7> weekFields = {
        &TaskRecord::week1, &TaskRecord::week2, &TaskRecord::week3, &TaskRecord::week4,
        &TaskRecord::week5, &TaskRecord::week6, &TaskRecord::week7,
    };
    const std::array<const char*, 7> weekNames = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    const std::array<std::optional<int> TaskRecord::*, 4> dayFields = {
        &TaskRecord::monthday1, &TaskRecord::monthday2, &TaskRecord::monthday3, &TaskRecord::monthday4};
    const std::array<const char*, 4> dayNames = {"第一次", "第二次", "第三次", "第四次"};
    int row = 0;
    // The numbers of the choices serve as button ids and so as stored values; `value` also decides
    // which extra controls share the row. Choosing a radio button writes RunFreq only, so weekdays
    // and month days entered earlier stay in the record when another frequency is chosen.
    for (const auto& [value, text] : runFreqChoices()) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(QStringLiteral("rbRunFreq%1").arg(value));
        runGroup->addButton(radio, value);
        runGrid->addWidget(radio, row, 0);
        auto* extras = new QHBoxLayout;
        if (value == 2) {
            for (std::size_t i = 0; i < weekFields.size(); ++i) {
                auto* box = new QCheckBox(QString::fromUtf8(weekNames[i]));
                box->setObjectName(QStringLiteral("chkWeek%1").arg(i + 1));
                extras->addWidget(box);
                bindFlag(box, weekFields[i]);
            }
        } else if (value == 3) {
            for (std::size_t i = 0; i < dayFields.size(); ++i) {
                auto* box = new QComboBox;
                box->setObjectName(QStringLiteral("cbMonthday%1").arg(i + 1));
                for (int day = 0; day <= 31; ++day)
                    box->addItem(QString::number(day));
                box->setEditable(false);
                extras->addWidget(label(dayNames[i]));
                extras->addWidget(box);
                extras->addWidget(label("号"));
                extras->addSpacing(8);
                bindMonthDay(box, dayFields[i]);
            }
        }
        extras->addStretch();
        runGrid->addLayout(extras, row, 1);
        ++row;
    }
    runGrid->setColumnStretch(1, 1);
    page->addWidget(runFreq);
    bindChoice(runGroup, &TaskRecord::RunFreq);

    // When within the day: once, or repeatedly between two times.
    auto* dayFreq = new QGroupBox(QStringLiteral("每日频率"));
    dayFreq->setObjectName(QStringLiteral("rgDayFreq"));
    auto* dayGrid = new QGridLayout(dayFreq);
    auto* dayGroup = new QButtonGroup(dayFreq);
    dayGroup->setObjectName(QStringLiteral("dayFreqGroup"));
    // These controls are created ahead of the loop because the bindings below need them too, not
    // just the row they are placed in.
    auto* once = timeEdit(QStringLiteral("tmOnetime"));
    auto* interval = new QSpinBox;
    interval->setObjectName(QStringLiteral("spnCycleInterval"));
    // A spin box stops at 99 by default, which would cut larger stored intervals. A negative
    // stored value is shown as 0 but stays in the record until the user changes the number.
    interval->setRange(0, std::numeric_limits<int>::max());
    auto* unit = new QComboBox;
    unit->setObjectName(QStringLiteral("cbCycletype"));
    // lineEdit() returns null for a box that is not editable, so this has to precede
    // limitToColumn(). Units outside the list can be typed, and NoInsert keeps them from being
    // added to it.
    unit->setEditable(true);
    unit->setInsertPolicy(QComboBox::NoInsert);
    unit->addItems(cycleTypeChoices());
    limitToColumn(unit->lineEdit(), QStringLiteral("cycletype"));
    auto* cycleStart = timeEdit(QStringLiteral("tmCyclestart"));
    auto* cycleStop = timeEdit(QStringLiteral("tmCyclestop"));
    row = 0;
    for (const auto& [value, text] : dayFreqChoices()) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(QStringLiteral("rbDayFreq%1").arg(value));
        dayGroup->addButton(radio, value);
        dayGrid->addWidget(radio, row, 0);
        auto* extras = new QHBoxLayout;
        if (value == 1) {
            extras->addWidget(once);
        } else if (value == 2) {
            extras->addWidget(interval);
            extras->addWidget(unit);
            extras->addSpacing(16);
            extras->addWidget(label("循环开始时间"));
            extras->addWidget(cycleStart);
            extras->addSpacing(8);
            extras->addWidget(label("循环结束时间"));
            extras->addWidget(cycleStop);
        }
        extras->addStretch();
        dayGrid->addLayout(extras, row, 1);
        ++row;
    }
    dayGrid->setColumnStretch(1, 1);
    page->addWidget(dayFreq);
    bindChoice(dayGroup, &TaskRecord::DayFreq);
    bindTime(once, &TaskRecord::onetime);
    m_loaders.push_back([this, interval] {
        const QSignalBlocker block(interval);
        interval->setValue(m_record.cycleInterval.value_or(0));
    });
    connect(interval, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_loading)
            m_record.cycleInterval = value;
    });
    m_loaders.push_back([this, unit] {
        const QSignalBlocker block(unit);
        if (m_record.cycletype)
            unit->setCurrentText(*m_record.cycletype);
        else {
            // Both calls are needed: a typed unit can leave the index at -1 already, in which case
            // setting -1 again would not remove the text of the previous record.
            unit->setCurrentIndex(-1);
            unit->clearEditText();
        }
    });
    connect(unit, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!m_loading)
            m_record.cycletype = text;
    });
    bindTime(cycleStart, &TaskRecord::cyclestart);
    bindTime(cycleStop, &TaskRecord::cyclestop);

    page->addStretch();
}

}  // namespace bathsrv
