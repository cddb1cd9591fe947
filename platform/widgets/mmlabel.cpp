/*
 * Describes TMMLabel to the class library as a TLabel that adds no properties.
 */
#include "platform/widgets/mmlabel.h"

TClass TMMLabel::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMLabel, TLabel>("TMMLabel").Build();
    return &info;
}
