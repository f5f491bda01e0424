/*
 * Parses text as an int and checks it against an inclusive range.
 */
#include "tests/tools/ozm_uishow/KeyNumber.h"

bool numberInRange(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= low && *value <= high;
}
