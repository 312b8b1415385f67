// The date the main window puts into its date field at start-up, under every locale the toolkit
// knows. The real window and its real field, without a display: nothing here needs one.
//
// For each locale the field must show the date complete (no required position left blank; the
// positions hold the digits 0 to 9 only) and must read back, through the conversion the merge
// command uses, as today's date. Where the field already did both before the date was adapted
// to it, it must show exactly what it showed then.
#include "app/UVostralo.h"
#include "widgets/RegionalDate.h"
#include "widgets/TMaskEdit.h"

#include <QtTest>

namespace {

// The date field's mask before it followed the order of the short date format.
const QString kOldMask = QStringLiteral("!99/99/0000;1;_");

QString Describe(const QLocale& locale) {
    return QStringLiteral("%1 (%2) [%3]")
        .arg(locale.name(), locale.bcp47Name(), locale.dateFormat(QLocale::ShortFormat));
}

bool ReadsBack(const TMaskEdit& field, const QDate& date) {
    QDate back;
    return RegionalDate::StrToDate(field.Text(), QLocale(), &back) && back == date;
}

// What the field showed for the date as the platform's conversion wrote it, fitted as it was.
struct OldField {
    QString shown;
    bool complete = false;
    bool readsBack = false;
};

OldField OldFieldFor(const QDate& date) {
    TMaskEdit field;
    field.SetEditMask(kOldMask);
    field.SetMaxLength(10);
    field.SetText(RegionalDate::DateToStr(date, QLocale()));
    return {field.EditText(), field.FirstInvalidPosition() < 0, ReadsBack(field, date)};
}

} // namespace

class tst_DefaultDate : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void everyLocale_data();
    void everyLocale();
    void summary();
    void brazil();
    void fieldEveryLocaleOtherDates();
};

void tst_DefaultDate::cleanup() {
    QLocale::setDefault(QLocale::c());
}

void tst_DefaultDate::everyLocale_data() {
    QTest::addColumn<QLocale>("locale");
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    QVERIFY(all.size() > 500);
    for (const QLocale& locale : all)
        QTest::newRow(qPrintable(Describe(locale))) << locale;
}

void tst_DefaultDate::everyLocale() {
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);
    const QDate before = QDate::currentDate();
    TFrmVostralo window;
    const QDate after = QDate::currentDate();
    const TMaskEdit& field = *window.MaskEdit1;
    const QString shown = field.EditText();

    QVERIFY2(field.FirstInvalidPosition() < 0, qPrintable("incomplete: " + shown));
    for (const QChar c : field.Text()) {
        QVERIFY2(c == u' ' || !c.isDigit() || (c >= u'0' && c <= u'9'),
                 qPrintable("digit outside 0-9: " + shown));
    }
    QVERIFY2(ReadsBack(field, before) || ReadsBack(field, after),
             qPrintable("does not read back: " + field.Text()));

    const OldField old = OldFieldFor(before);
    if (old.complete && old.readsBack && before == after)
        QCOMPARE(shown, old.shown);
}

// The figures: how many locales the field served before the date was adapted, and now.
void tst_DefaultDate::summary() {
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    int oldReadBack = 0;
    int oldWhole = 0;
    int nowReadBack = 0;
    int nowWhole = 0;
    for (const QLocale& locale : all) {
        QLocale::setDefault(locale);
        const QDate today = QDate::currentDate();
        const OldField old = OldFieldFor(today);
        oldReadBack += old.readsBack;
        oldWhole += old.readsBack && old.complete;
        TFrmVostralo window;
        const bool readsBack = ReadsBack(*window.MaskEdit1, today);
        nowReadBack += readsBack;
        nowWhole += readsBack && window.MaskEdit1->FirstInvalidPosition() < 0;
    }
    qInfo("%lld locales. Read back: %d before, %d now. Complete and read back: %d before, %d now.",
          qint64(all.size()), oldReadBack, nowReadBack, oldWhole, nowWhole);
    QCOMPARE(nowWhole, int(all.size()));
}

// The Brazilian date field, as it always was: dd/MM/yyyy fills the mask exactly.
void tst_DefaultDate::brazil() {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QDate today = QDate::currentDate();
    TFrmVostralo window;
    QCOMPARE(window.MaskEdit1->EditMask(), kOldMask);
    QCOMPARE(window.MaskEdit1->EditText(), today.toString(QStringLiteral("dd/MM/yyyy")));
    QCOMPARE(window.MaskEdit1->Text(), today.toString(QStringLiteral("dd/MM/yyyy")));
}

// Other dates than today's, one-digit days and months and years far off among them, through the
// date field's mask and text as the window sets them.
void tst_DefaultDate::fieldEveryLocaleOtherDates() {
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    const QList<QDate> dates = {QDate(1, 1, 1),    QDate(999, 9, 9),    QDate(2000, 2, 29),
                                QDate(2024, 1, 5), QDate(2026, 10, 10), QDate(9999, 12, 31)};
    for (const QLocale& locale : all) {
        QLocale::setDefault(locale);
        TMaskEdit field;
        field.SetEditMask(RegionalDate::DateEditMask(locale));
        for (const QDate& date : dates) {
            field.SetText(RegionalDate::DateToEditText(date, locale));
            const QString context = Describe(locale) + ": " + field.EditText();
            QVERIFY2(field.FirstInvalidPosition() < 0, qPrintable(context));
            QVERIFY2(ReadsBack(field, date), qPrintable(context));
        }
    }
}

QTEST_MAIN(tst_DefaultDate)
#include "tst_DefaultDate.moc"
