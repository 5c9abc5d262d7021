// The main window's controls: their places, texts, fonts and colours, as the window has always
// shown them. What they do is in server_form.cpp.
#include "host/ui/server_form.h"

#include "host/ui/host_artwork.h"
#include "host/ui/link_label.h"
#include "host/ui/vendor_texts.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bathsrv {

namespace {

// Shared by the log heading and the ordinary status lines; the warning and notice labels take a
// red of their own.
const QColor kNavy(0x00, 0x00, 0x80);

// 宋体 where the system has it; otherwise a CJK face that is installed here.
QFont songFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    // Pixels rather than points: the controls sit at fixed pixel places, so the text must not grow
    // with the screen's font DPI and run out of them.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Changes one role in a copy of the widget's palette and sets the copy back, so the other roles
// keep their colours. WindowText colours a label's text and also the line of a Plain frame, which
// is why buildControls() uses this on a panel too.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Sizes the label once, from the text and the font it has at this moment. A caller that changes
// the font must call adjustSize() again or fix the size itself, otherwise the text is cut off. The
// place is relative to the parent.
QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent, QPoint at)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Keeps Qt from guessing the format: text that looks like HTML is shown as it is written.
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(at);
    return label;
}

// The label does not scale its pixmap, so the caller asks the artwork for the same size as the
// rectangle, such as logo(64) for 64 by 64.
QLabel* makePicture(const QString& name, const QPixmap& pixmap, QWidget* parent, QRect place)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(name);
    picture->setPixmap(pixmap);
    picture->setGeometry(place);
    return picture;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent, QRect place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

QFrame* makePanel(const QString& name, QWidget* parent, QRect place, int frameStyle)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(frameStyle);
    panel->setGeometry(place);
    return panel;
}

}  // namespace

// Creates each control at a fixed place. Siblings created later lie above earlier ones, and the
// order matters: the update and bill trial buttons belong to the form but stand over
// m_statusPanel, so they must be created after it.
void TServerForm::buildControls()
{
    // Comes first because the children inherit this font and makeLabel() measures their text with
    // it.
    setFont(songFont(12));
    m_titlePanel = makePanel(QStringLiteral("RzPanel1"), this, QRect(5, 7, 756, 70), QFrame::Box | QFrame::Sunken);
    // A child frame does not paint its own background by default; without this the white set below
    // would not show.
    m_titlePanel->setAutoFillBackground(true);
    QPalette white = m_titlePanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_titlePanel->setPalette(white);

    m_titleLabel = makeLabel(QStringLiteral("Label1"), vendor::productTitle(), m_titlePanel, QPoint(14, 7));
    m_titleLabel->setFont(songFont(16, true));
    setTextColour(m_titleLabel, QColor(0x10, 0x5a, 0x8c));
    // Measured again, since makeLabel() sized the label for the smaller, lighter form font.
    m_titleLabel->adjustSize();
    m_descriptionLabel = makeLabel(QStringLiteral("Label2"), vendor::description(), m_titlePanel, QPoint(14, 31));
    m_noticeLabel = makeLabel(QStringLiteral("Label3"),
                              QStringLiteral("如果你发现房间费、过夜费、棋牌房不能正常计费时，请及时打开此程序。"),
                              m_titlePanel, QPoint(14, 50));
    setTextColour(m_noticeLabel, QColor(0xc0, 0x00, 0x00));
    m_logo = makePicture(QStringLiteral("img_Log"), artwork::logo(64), m_titlePanel, QRect(686, 3, 64, 64));

    m_logPicture = makePicture(QStringLiteral("Image3"), artwork::monitor(32), this, QRect(376, 80, 32, 32));
    m_logHeading = makeLabel(QStringLiteral("Label5"), QStringLiteral("工作站点登陆监控"), this, QPoint(424, 93));
    m_logHeading->setFont(songFont(16, true));
    setTextColour(m_logHeading, kNavy);
    m_logHeading->adjustSize();

    m_logPanel = makePanel(QStringLiteral("RzPanel3"), this, QRect(376, 120, 385, 233), QFrame::NoFrame);
    m_memo = new QPlainTextEdit(m_logPanel);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setFrameShape(QFrame::NoFrame);
    m_memo->setFont(songFont(12));
    // The oldest lines drop out once the limit is reached, so a program left running does not
    // collect log text without end.
    m_memo->setMaximumBlockCount(kMaxLogLines);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette buttonFace = m_memo->palette();
    // A text editor paints its background with Base; giving it the button colour makes the
    // read-only log look like part of the window.
    buttonFace.setColor(QPalette::Base, buttonFace.color(QPalette::Button));
    m_memo->setPalette(buttonFace);
    auto* fill = new QVBoxLayout(m_logPanel);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_memo);

    m_statusPanel = makePanel(QStringLiteral("RzPanel2"), this, QRect(8, 120, 353, 233), QFrame::Box | QFrame::Plain);
    // The labels created in this panel inherit the grey as their text colour, so each of them sets
    // its own.
    setTextColour(m_statusPanel, QColor(0xa0, 0xa0, 0xa0));  // the flat border's line
    m_databaseLabel = makeLabel(QStringLiteral("lblDBase"), QStringLiteral("数据库： MiniSQL"), m_statusPanel,
                                QPoint(155, 145));
    setTextColour(m_databaseLabel, kNavy);
    // An explicit hide() outlasts the showing of the parent, which would otherwise reveal the
    // child. The other controls hidden here rely on the same rule.
    m_databaseLabel->hide();
    m_lastPassLabel = makeLabel(QStringLiteral("lblLastPass"), QStringLiteral("上次成功计费：尚无"), m_statusPanel,
                                QPoint(12, 12));
    // Leaves 12 pixels at both sides of the panel (353 - 2 * 12 = 329) and gives later, longer
    // texts room without measuring again.
    m_lastPassLabel->setFixedWidth(329);
    setTextColour(m_lastPassLabel, kNavy);
    m_warningLabel = makeLabel(QStringLiteral("lblWarning"), {}, m_statusPanel, QPoint(12, 36));
    m_warningLabel->setFont(songFont(14, true));
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With no text yet there is nothing to measure, so the size is fixed. The rows must not
    // overlap when all are shown: this one ends at 36 + 100 = 136, the notice runs from 160 to
    // 188, and the billing role from 190 to 232 of the panel's 233.
    m_warningLabel->setFixedSize(329, 100);
    setTextColour(m_warningLabel, QColor(0xc0, 0x00, 0x00));
    m_warningLabel->hide();
    m_adminNoticeLabel = makeLabel(QStringLiteral("lblAdminNotice"), adminNoticeText(), m_statusPanel, QPoint(12, 160));
    m_adminNoticeLabel->setWordWrap(true);
    m_adminNoticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_adminNoticeLabel->setFixedSize(329, 28);
    setTextColour(m_adminNoticeLabel, QColor(0xc0, 0x00, 0x00));
    m_adminNoticeLabel->hide();
    m_billingRoleLabel = makeLabel(QStringLiteral("lblBillingRole"), {}, m_statusPanel, QPoint(12, 190));
    m_billingRoleLabel->setWordWrap(true);
    m_billingRoleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // In form coordinates the label covers x from 8 + 12 = 20 up to 158, just short of the update
    // button at 160.
    m_billingRoleLabel->setFixedSize(138, 42);  // left of 软件升级 and 计费试算
    setTextColour(m_billingRoleLabel, kNavy);

    m_updateButton = makeButton(QStringLiteral("btn_Updata"), QStringLiteral("软件升级"), this, QRect(160, 309, 98, 26));
    connect(m_updateButton, &QPushButton::clicked, this, &TServerForm::btn_UpdataClick);
    m_taskButton = makeButton(QStringLiteral("btn_TimeTask"), QStringLiteral("定时任务"), this, QRect(47, 357, 105, 26));
    m_taskButton->hide();
    connect(m_taskButton, &QPushButton::clicked, this, &TServerForm::btn_TimeTaskClick);
    m_backButton = makeButton(QStringLiteral("Btn_BackServer"), QStringLiteral("最小化窗口"), this,
                              QRect(665, 374, 96, 26));
    connect(m_backButton, &QPushButton::clicked, this, &TServerForm::Btn_BackServerClick);
    m_billTrialButton = makeButton(QStringLiteral("btn_BillTrial"), QStringLiteral("计费试算"), this,
                                   QRect(265, 309, 90, 26));
    connect(m_billTrialButton, &QPushButton::clicked, this, &TServerForm::btn_BillTrialClick);
    m_exitButton = makeButton(QStringLiteral("btn_Exit"), QStringLiteral("退出服务程序"), this, QRect(265, 374, 96, 26));
    m_exitButton->setIcon(artwork::exitIcon());
    m_exitButton->hide();
    connect(m_exitButton, &QPushButton::clicked, this, &TServerForm::mnu_exitClick);

    m_rightsLabel = makeLabel(QStringLiteral("lbl_Rights"), vendor::rightsNotice(), this, QPoint(376, 358));
    // Built by hand because makeLabel() returns a plain QLabel, which has no clicked signal.
    m_webLabel = new LinkLabel(QStringLiteral("官网：") + vendor::webAddress(), this);
    m_webLabel->setObjectName(QStringLiteral("lbl_Web"));
    m_webLabel->adjustSize();
    m_webLabel->move(376, 374);
    connect(m_webLabel, &LinkLabel::clicked, this, &TServerForm::lbl_WebClick);
    m_emailLabel = makeLabel(QStringLiteral("lbl_Email"), vendor::serviceLine(), this, QPoint(376, 390));

    // Qt remembers this for a window not yet shown; otherwise the first control in tab order would
    // take the focus.
    m_backButton->setFocus();
}

}  // namespace bathsrv
