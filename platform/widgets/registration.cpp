/*
 * Hands the static class descriptions of the six widget classes to RegisterClasses in a single
 * call.
 */
#include "platform/widgets/registration.h"

#include "platform/classlib/classes.h"
#include "platform/widgets/mmcolorbutton.h"
#include "platform/widgets/mmlabel.h"
#include "platform/widgets/mmled.h"
#include "platform/widgets/mmledspin.h"
#include "platform/widgets/movablepanel.h"
#include "platform/widgets/skindata.h"

void RegisterWidgetClasses()
{
    RegisterClasses({TMMLED::StaticClass(), TMMLEDSpin::StaticClass(),
                     TMMColorButton::StaticClass(), TMMLabel::StaticClass(),
                     TabfMovablePanel::StaticClass(), TSkinData::StaticClass()});
}
