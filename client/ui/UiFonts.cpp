#include "client/ui/UiFonts.h"

#include "client/api/Folders.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace {

// A font file that fails to load is simply missing: its face falls to Lato.
void addShippedFonts()
{
    const QString fonts = QDir(Folders::app_folder + QLatin1String("/Fonts")).absolutePath();
    for (const char* name : {"/KievitOT-Book.otf", "/KievitOT-Bold.otf", "/KievitComp.ttf", "/KievitComp-Medi.ttf",
                             "/KievitComp-Bold.ttf"})
        QFontDatabase::addApplicationFont(fonts + QLatin1String(name));
}

// A substitution is consulted only for a family the font database lacks.
void installSubstitutes()
{
    for (const char* face : {"KievitComp", "KievitComp-Medi", "KievitComp-Bold", "KievitOT-Book"})
        QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Lato"));
}

} // namespace

void UiFonts::install()
{
    addShippedFonts();
    installSubstitutes();
}
