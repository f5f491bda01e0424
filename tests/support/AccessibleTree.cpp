/*
 * Turns the accessibility tree of the application's visible top-level widgets into JSON. node
 * recurses depth-first through the children, recording role, name, value, four state flags,
 * geometry and object name at each level. visibleTopLevels applies node to every shown top-level
 * widget that has an accessible interface.
 */
#include "tests/support/AccessibleTree.h"

#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <QWidget>

QJsonObject AccessibleTree::node(QAccessibleInterface* accessible)
{
    // Built once; it gives each role's enumerator name rather than its number.
    static const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const QAccessible::State state = accessible->state();
    const QRect rect = accessible->rect();
    QJsonArray children;
    // A child index that yields no interface is skipped, so the children array may be shorter than
    // childCount.
    for (int i = 0; i < accessible->childCount(); ++i)
        if (QAccessibleInterface* child = accessible->child(i))
            children.append(node(child));
    QJsonObject result{
        {"role", QString::fromLatin1(roles.valueToKey(accessible->role()))},
        {"name", accessible->text(QAccessible::Name)},
        {"value", accessible->text(QAccessible::Value)},
        {"state",
         QJsonObject{{"invisible", bool(state.invisible)},
                     {"disabled", bool(state.disabled)},
                     {"focused", bool(state.focused)},
                     {"checked", bool(state.checked)}}},
        {"rect", QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()}},
        {"objectName", accessible->object() ? accessible->object()->objectName() : QString()},
        {"children", children},
    };
    return result;
}

QJsonArray AccessibleTree::visibleTopLevels()
{
    QJsonArray windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
                windows.append(node(accessible));
    return windows;
}
