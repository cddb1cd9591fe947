// A window the user drags elsewhere: on Windows the form's Left and Top follow the window, so
// that a form storing its place stores where the user left it.

#include "platform/classlib/forms.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(FormMovedByTheDesktop, LeftAndTopFollowTheWindowAndKeepTheFrame)
{
    for (TFormBorderStyle style : {TFormBorderStyle::bsNone, TFormBorderStyle::bsDialog}) {
        SCOPED_TRACE(static_cast<int>(style));
        TForm form(nullptr);
        form.SetBorderStyle(style);
        form.SetBounds(533, 55, 200, 100);
        form.Show();
        const QRect client = form.Widget()->geometry();
        const int frameLeft = client.x() - 533;
        const int frameTop = client.y() - 55;

        // What the desktop does when the user drags the window: it moves the client area.
        form.Widget()->setGeometry(
            QRect(100 + frameLeft, 120 + frameTop, client.width(), client.height()));
        EXPECT_EQ(form.Left(), 100);
        EXPECT_EQ(form.Top(), 120);
        EXPECT_EQ(form.Width(), 200) << "a move keeps the size";
        EXPECT_EQ(form.Height(), 100);

        form.SetLeft(20);
        EXPECT_EQ(form.Widget()->geometry().x(), 20 + frameLeft) << "placed from code again";
        EXPECT_EQ(form.Top(), 120);
    }
}

} // namespace
