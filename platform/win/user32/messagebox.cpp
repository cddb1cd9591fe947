#include "platform/win/user32/messagebox.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

namespace user32 {

namespace {

MessageBoxHandler &handler()
{
    static MessageBoxHandler instance;
    return instance;
}

QString latin1(const std::string &text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

struct Button
{
    QMessageBox::StandardButton qt;
    int id;
};

std::vector<Button> buttonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT},
                {QMessageBox::Retry, IDRETRY},
                {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showDialog(const MessageBoxRequest &request)
{
    QMessageBox box(iconOf(request.type), latin1(request.caption), latin1(request.text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    const std::vector<Button> buttons = buttonsOf(request.type);
    for (const Button &button : buttons)
        box.addButton(button.qt);
    const std::size_t defaultIndex = (request.type & MB_DEFMASK) >> 8;
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].qt);
    if (request.type & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int clicked = box.exec();
    for (const Button &button : buttons)
        if (clicked == button.qt)
            return button.id;
    // Closed without a button: Windows answers Cancel where there is one, else the only button.
    for (const Button &button : buttons)
        if (button.id == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? buttons.front().id : IDCANCEL;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler replacement)
{
    return std::exchange(handler(), std::move(replacement));
}

} // namespace user32

// MessageBoxA
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    if ((uType & MB_TYPEMASK) > MB_RETRYCANCEL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const user32::MessageBoxRequest request{hWnd, lpText ? lpText : "",
                                            lpCaption ? lpCaption : "Error", uType};
    if (user32::handler())
        return user32::handler()(request);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
        !user32::isMainThread(GetCurrentThreadId())) {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return user32::showDialog(request);
}
