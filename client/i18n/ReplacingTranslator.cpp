/*
 * Makes every lookup answer: a text that has no entry in the loaded catalogue comes back as its
 * UTF-8 source instead of null.
 */
#include "client/i18n/ReplacingTranslator.h"

QString ReplacingTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                       int n) const
{
    const QString translated = QTranslator::translate(context, sourceText, disambiguation, n);
    return translated.isNull() ? QString::fromUtf8(sourceText) : translated;
}
