/*
 * Hands the class records of three engine components to RegisterClasses as one list.
 */
#include "engine/registration.h"

#include "engine/MMHTimer.h"
#include "engine/MMPeak.h"
#include "engine/MMWavIn.h"
#include "platform/classlib/classes.h"

void RegisterEngineClasses()
{
    RegisterClasses(
        {TMMWaveIn::StaticClass(), TMMPeakDetect::StaticClass(), TMMHiTimer::StaticClass()});
}
