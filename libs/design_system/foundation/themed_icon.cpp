/*
 * Keeps a button's icon in step with its theme through a helper object that is a child of the
 * button. The token form of setThemedIcon wraps the token in a colour function and calls the other
 * form, which updates the button's helper or creates one. The helper filters the button's events
 * and sets the icon again when the palette or the parent changes.
 */
#include "design_system/foundation/themed_icon.h"

#include <QAbstractButton>
#include <QEvent>

#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

class IconRefresher : public QObject {
public:
    static constexpr const char* kName = "themed-icon-refresher";
    IconRefresher(QAbstractButton* button, AppIcon icon, int size, IconColorSource source)
        : QObject(button), _button(button), _icon(icon), _size(size), _source(std::move(source)) {
        // setThemedIcon searches for this name, so a second call reuses the helper and adds no
        // second filter.
        setObjectName(kName);
        button->installEventFilter(this);
        apply();
    }
    void set(AppIcon icon, int size, IconColorSource source) {
        _icon = icon;
        _size = size;
        _source = std::move(source);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _button && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        // The event is only observed; the button still has to handle it.
        return false;
    }

private:
    // The theme is looked up on each run and not stored, so the button's current place in the
    // widget tree decides the colour.
    void apply() { _button->setIcon(appIcon(_icon, _source(appColors(_button)), _size)); }
    QAbstractButton* _button;
    AppIcon _icon;
    int _size;
    IconColorSource _source;
};

}  // namespace

void setThemedIcon(QAbstractButton* button, AppIcon icon, int size, QRgb AppSemanticColors::*token) {
    // Null, the header's default, becomes inkSoft here, before the lambda captures the pointer it
    // will dereference.
    const auto chosen = token ? token : &AppSemanticColors::inkSoft;
    setThemedIcon(button, icon, size, [chosen](const AppSemanticColors& colors) { return color(colors.*chosen); });
}

void setThemedIcon(QAbstractButton* button, AppIcon icon, int size, IconColorSource source) {
    // Found by name: the refresher has no meta-object of its own to cast by.
    if (auto* existing = button->findChild<QObject*>(IconRefresher::kName, Qt::FindDirectChildrenOnly)) {
        // The cast rests on the name alone: no other direct child of the button may carry it.
        static_cast<IconRefresher*>(existing)->set(icon, size, std::move(source));
        return;
    }
    new IconRefresher(button, icon, size, std::move(source));
}

}  // namespace pos
