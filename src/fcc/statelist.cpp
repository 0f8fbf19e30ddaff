/*
 * Defines the shared filter list and the length test that admits codes to it.
 */
#include "fcc/statelist.h"

#include "base/textutil.h"

QStringList StateList;

QStringList StateChoices(const QStringList& typed)
{
    QStringList codes;
    for (const QString& text : typed) {
        if (text.size() == 2)
            codes << UpperText(text);
    }
    return codes;
}
