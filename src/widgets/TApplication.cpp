/*
 * Shows the program's message and error boxes under a title made from the executable's name. Every
 * box passes through ShowBox, which gives it to the hook when one is set instead of opening a
 * modal box. Guard and ShowException get the box text from MessageOf and ErrorBoxText.
 */
#include "widgets/TApplication.h"

#include "firebird/EIB_Error.h"
#include "widgets/TMessageBox.h"

#include <QApplication>
#include <QFileInfo>

namespace {
// The hook is a function-local static, so it exists on first use, whichever call comes first.
TApplication::BoxHook& boxHook() {
    static TApplication::BoxHook hook;
    return hook;
}
} // namespace

// Example: "/opt/app/MYPROG.bin" gives "MYPROG.bin", is cut at the dot to "MYPROG", then becomes
// "Myprog"; a one-letter name stays as it is.
QString TApplication::TitleFromPath(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString TApplication::Title() {
    return TitleFromPath(QCoreApplication::applicationFilePath());
}

void TApplication::SetBoxHook(BoxHook hook) {
    boxHook() = std::move(hook);
}

void TApplication::ShowBox(BoxKind kind, const QString& text) {
    if (boxHook()) {
        boxHook()(kind, Title(), text);
        return;
    }
    // The box centres itself on the screen as it is shown, with the size its text wraps to.
    TMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, Title(),
                    text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TApplication::ShowMessage(const QString& text) {
    ShowBox(BoxKind::Message, text);
}

QString TApplication::ErrorBoxText(const QString& message) {
    // "Failed" ends in 'a', which is above '.', and becomes "Failed."; "Failed!" and "Failed."
    // stay as they are.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString TApplication::MessageOf(const std::exception& e) {
    if (const auto* ib = dynamic_cast<const EIB_Error*>(&e))
        return ib->Message();
    return QString::fromLocal8Bit(e.what());
}

void TApplication::ShowErrorText(const QString& message) {
    ShowBox(BoxKind::Error, ErrorBoxText(message));
}

void TApplication::ShowException(const std::exception& e) {
    ShowErrorText(MessageOf(e));
}

void TApplication::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowErrorText(QStringLiteral("Erro desconhecido"));
    }
}
