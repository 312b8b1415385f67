#include "app/UVostralo.h"

#include "app/MergeCommand.h"
#include "merge/ShopContract.h"
#include "controls/qtvCurrencyEdit.h"
#include "db/ConnectionStartup.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_DataSource.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/MergeStatement.h"
#include "merge/OperatorList.h"
#include "widgets/RegionalDate.h"
#include "widgets/TApplication.h"
#include "widgets/TBusyCursor.h"
#include "widgets/TButton.h"
#include "widgets/TIB_LookupCombo.h"
#include "widgets/TMaskEdit.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TFrmVostralo* FrmVostralo = nullptr;

namespace {

// "MS Sans Serif" stands in as Liberation Sans, at the same pixel heights.
const QString kFontFamily = QStringLiteral("Liberation Sans");

QFont windowFont() {
    QFont font(kFontFamily);
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont bold16() {
    QFont font(kFontFamily);
    font.setPixelSize(16);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void setTextColor(QWidget* w, const QColor& color) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    w->setPalette(palette);
}

QLabel* captionLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setFont(bold16());
    setTextColor(label, Qt::red);
    label->move(left, top);
    label->adjustSize(); // sizes itself to its text
    return label;
}

// Assistive technology sees the window as a window (a plain widget would be a mere client area).
QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(TFrmVostralo::staticMetaObject.className()))
        return nullptr;
    auto* window = qobject_cast<TFrmVostralo*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

QString TFrmVostralo::Caption() {
    return QStringLiteral("Unificação do Caixa Diário");
}

TFrmVostralo::TFrmVostralo(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    static const bool accessible = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("FrmVostralo"));
    setWindowTitle(Caption());
    setFixedSize(kClientWidth, kClientHeight); // the user cannot resize it
    setFont(windowFont());
    // The program's message boxes (its own and the error box) speak in the window's font family,
    // at their usual size.
    QFont boxFont = QApplication::font("QMessageBox");
    boxFont.setFamily(kFontFamily);
    boxFont.setStyleHint(QFont::SansSerif);
    QApplication::setFont(boxFont, "QMessageBox");
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button)); // button face
    setPalette(palette);
    setAutoFillBackground(true);
    CreateComponents();
    FormCreate(this);
}

TFrmVostralo::~TFrmVostralo() {
    if (FrmVostralo == this)
        FrmVostralo = nullptr;
    // The connection closes with the window (errors ignored); a merge transaction still
    // started after a failed merge is rolled back first.
    try {
        if (IBTQExec && IBTQExec->Started())
            IBTQExec->Rollback();
    } catch (const std::exception&) {
    }
    try {
        if (IB_Quibrel)
            IB_Quibrel->Close();
    } catch (const std::exception&) {
    }
}

void TFrmVostralo::CreateComponents() {
    // Creation order as the window stores it.
    Label2 = captionLabel(this, QStringLiteral("Data Mov."), 312, 45);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = captionLabel(this, QStringLiteral("Troco Inicial"), 432, 45);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = captionLabel(this, QStringLiteral("Operador de Caixa"), 16, 41);
    Label4->setObjectName(QStringLiteral("Label4"));

    MaskEdit1 = new TMaskEdit(this);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setGeometry(304, 66, 113, 28);
    MaskEdit1->setFont(bold16());
    // "!99/99/0000;1;_" under a short date format that begins with the day or the month (the
    // Brazilian dd/MM/yyyy among them); the year comes first where the format puts it first.
    MaskEdit1->SetEditMask(RegionalDate::DateEditMask(QLocale()));
    MaskEdit1->SetMaxLength(10);

    qtvCurrencyEdit1 = new TqtvCurrencyEdit(this);
    qtvCurrencyEdit1->setObjectName(QStringLiteral("qtvCurrencyEdit1"));
    qtvCurrencyEdit1->setGeometry(424, 66, 113, 28);
    qtvCurrencyEdit1->setFont(bold16());
    qtvCurrencyEdit1->SetDisplayFormat(QStringLiteral("R$ 0.00;(R$ 0.00)"));

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 0, 529, 41);
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    Label1 =
        new QLabel(QStringLiteral("Esta rotina deve ser executada no final de turno de cada caixa"),
                   GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 13, 513, 20);
    Label1->setFont(bold16());
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    setTextColor(Label1, QColor(0x00, 0x00, 0x80)); // navy

    Button1 = new TButton(QStringLiteral("Unificar o Caixa"), this); // Enter presses it too
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(328, 106, 209, 29);
    Button1->setFont(bold16());
    Button1->setAutoDefault(false); // neither the default nor the cancel button
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this,
            [this] { TApplication::Guard([this] { Button1Click(Button1); }); });

    IB_LookupCombo1 = new TIB_LookupCombo(this);
    IB_LookupCombo1->setObjectName(QStringLiteral("IB_LookupCombo1"));
    IB_LookupCombo1->setGeometry(8, 66, 289, 28);
    IB_LookupCombo1->setFont(bold16());
    setTextColor(IB_LookupCombo1, Qt::black);

    IB_Quibrel = new TIB_Connection(this);
    IB_Quibrel->setObjectName(QStringLiteral("IB_Quibrel"));
    IBTQuibrel = new TIB_Transaction(this);
    IBTQuibrel->setObjectName(QStringLiteral("IBTQuibrel"));
    QExec = new TIB_Query(this);
    QExec->setObjectName(QStringLiteral("QExec"));
    TBFuncionarios = new TIB_Query(this);
    TBFuncionarios->setObjectName(QStringLiteral("TBFuncionarios"));
    DSFuncionarios = new TIB_DataSource(this);
    DSFuncionarios->setObjectName(QStringLiteral("DSFuncionarios"));
    IBTQExec = new TIB_Transaction(this);
    IBTQExec->setObjectName(QStringLiteral("IBTQExec"));

    // References between components, resolved once all of them exist.
    const ConnectionStartup::Settings designTime =
        ConnectionStartup::Defaults(ConnectionStartup::ExecutableFolder());
    IB_Quibrel->SetServer(designTime.server);
    IB_Quibrel->SetPath(designTime.path);
    ConnectionStartup::SetUpConnection(*IB_Quibrel, *IBTQuibrel, *IBTQExec);
    QExec->SetIB_Connection(IB_Quibrel);
    QExec->SetIB_Transaction(IBTQExec);
    QExec->SetSQL(MergeStatement::Lines());
    TBFuncionarios->SetIB_Connection(IB_Quibrel);
    TBFuncionarios->SetSQL(OperatorList::SqlLines());
    DSFuncionarios->SetDataset(TBFuncionarios);
    IB_LookupCombo1->SetDataSource(DSFuncionarios);
    IB_LookupCombo1->SetDisplayField(QStringLiteral("NOME"));
    IB_LookupCombo1->SetShowButton(true);
    IB_LookupCombo1->SetDefaultRowHeight(22);

    // Assistive technology reads each control by the caption above it (the button by its text,
    // the window by its title). The captions stay plain labels: a buddy would add mnemonics.
    IB_LookupCombo1->setAccessibleName(Label4->text());
    MaskEdit1->setAccessibleName(Label2->text());
    qtvCurrencyEdit1->setAccessibleName(Label3->text());

    // Tab order: operator, date, opening change, button.
    IB_LookupCombo1->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(IB_LookupCombo1, MaskEdit1);
    setTabOrder(MaskEdit1, qtvCurrencyEdit1);
    setTabOrder(qtvCurrencyEdit1, Button1);
    IB_LookupCombo1->setFocus(Qt::OtherFocusReason);
}

// Today's date, written for the field: under the Brazilian dd/MM/yyyy (and any short date format
// of just numbers and a four-digit year) as the platform writes it; under others with the digits
// 0 to 9, the month as a number and the year in full, so that the field shows it complete and
// the merge command reads it back as today.
void TFrmVostralo::FormCreate(QObject* /*sender*/) {
    MaskEdit1->SetText(RegionalDate::DateToEditText(QDate::currentDate(), QLocale()));
}

void TFrmVostralo::FormShow(QObject* /*sender*/) {
    const ConnectionStartup::Settings settings =
        ConnectionStartup::ReadSettings(ConnectionStartup::ExecutableFolder());
    journalFolder_ = ConnectionStartup::ReadJournalFolder(ConnectionStartup::ExecutableFolder());
    bool connected = false;
    {
        TBusyCursor busy;
        connected = ConnectionStartup::Connect(*IB_Quibrel, settings);
    }
    if (!connected) {
        TApplication::ShowMessage(QStringLiteral("Falha na conexão com o banco de dados!!!"));
        // The request to close is queued: the window still shows for an instant.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    TBusyCursor busy;
    TBFuncionarios->Open();
}

void TFrmVostralo::Button1Click(QObject* /*sender*/) {
    MergeCommandParts parts;
    parts.button = Button1;
    parts.dateField = MaskEdit1;
    parts.operators = TBFuncionarios;
    parts.openingChange = qtvCurrencyEdit1;
    parts.merge = QExec;
    parts.mergeTransaction = IBTQExec;
    parts.window = this;
    parts.journalFolder = journalFolder_;
    parts.rowTables = ShopContract::RowTables();
    RunMergeCommand(parts);
}

// Centred on the screen; a window wider or taller than the screen's available area (a small
// screen, a large scale factor) starts at that area's left or top edge instead, so that its
// top-left corner, and as much as fits of the rest, is on the screen.
void TFrmVostralo::CentreOnScreen() {
    QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect available = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    QPoint at(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 2);
    if (available.isValid()) {
        if (size.width() > available.width())
            at.setX(available.left());
        if (size.height() > available.height())
            at.setY(available.top());
    }
    move(at);
}

void TFrmVostralo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!shown_) {
        shown_ = true;
        TApplication::Guard([this] { FormShow(this); });
    }
    CentreOnScreen();
    activateWindow();
}
