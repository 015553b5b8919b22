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
    IconRefresher(QAbstractButton* button, AppIcon icon, int size, QRgb AppSemanticColors::*token)
        : QObject(button), _button(button), _icon(icon), _size(size), _token(token) {
        setObjectName(kName);
        button->installEventFilter(this);
        apply();
    }
    void set(AppIcon icon, int size, QRgb AppSemanticColors::*token) {
        _icon = icon;
        _size = size;
        _token = token;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _button && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    void apply() {
        const auto& colors = appColors(_button);
        _button->setIcon(appIcon(_icon, color(colors.*(_token ? _token : &AppSemanticColors::inkSoft)), _size));
    }
    QAbstractButton* _button;
    AppIcon _icon;
    int _size;
    QRgb AppSemanticColors::*_token;
};

}  // namespace

void setThemedIcon(QAbstractButton* button, AppIcon icon, int size, QRgb AppSemanticColors::*token) {
    // Found by name: the refresher has no meta-object of its own to cast by.
    if (auto* existing = button->findChild<QObject*>(IconRefresher::kName, Qt::FindDirectChildrenOnly)) {
        static_cast<IconRefresher*>(existing)->set(icon, size, token);
        return;
    }
    new IconRefresher(button, icon, size, token);
}

}  // namespace pos
