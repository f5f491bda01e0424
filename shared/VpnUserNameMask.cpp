/*
 * Masks each occurrence of both command forms in turn, replacing what follows with ***, so
 * username Auth bob\n becomes username Auth ***\n.
 */
#include "shared/VpnUserNameMask.h"

#include <QByteArrayList>

QByteArray maskVpnUserName(const QByteArray& text)
{
    static const QByteArrayList commands{"username Auth ", "username \"Auth\" "};
    static const QByteArray mask = "***";
    QByteArray masked = text;
    for (const QByteArray& command : commands) {
        for (int at = masked.indexOf(command); at >= 0; at = masked.indexOf(command, at)) {
            const int start = at + command.size();
            int end = start;
            while (end < masked.size() && masked.at(end) != '\n' && masked.at(end) != '\r' && masked.at(end) != '\'')
                ++end;
            masked.replace(start, end - start, mask);
            // Searching resumes after the mask, so a replaced name is never scanned again.
            at = start + mask.size();
        }
    }
    return masked;
}
