/*
 * Registers the engine's classes, then the four meter control classes, with the class library, so
 * stored definitions can name them.
 */
#include "controls/registration.h"

#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "controls/MMLevelScale.h"
#include "controls/MMOscope.h"
#include "engine/registration.h"
#include "platform/classlib/classes.h"

void RegisterControlClasses()
{
    RegisterEngineClasses();
    RegisterClasses({TMMConnector::StaticClass(), TMMLevel::StaticClass(),
                     TMMLevelScale::StaticClass(), TMMOscope::StaticClass()});
}
