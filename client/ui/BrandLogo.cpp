/*
 * Puts the co-branding logo on a label; a null image leaves the label's current pixmap as it is.
 */
#include "client/ui/BrandLogo.h"

#include "client/api/brand/BrandItem.h"
#include "client/api/brand/coBranding.h"

#include <QLabel>
#include <QPixmap>

void applyBrandLogo(QLabel* label)
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        label->setPixmap(QPixmap::fromImage(logo));
}
