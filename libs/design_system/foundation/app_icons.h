#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace pos {

// The program's own line icons (24 x 24 artwork, drawn in any colour).
enum class AppIcon {
    none,
    search,
    close,
    list,
    lock,
    lockOpen,
    warning,
    deleteOutline,
    barcodeScanner,
    info,
    checkCircle,
    error,
    sync,
    cloud,
    cloudUpload,
    cart,
    inventory,
    catalog,
    receipt,
    people,
    person,
    truck,
    chart,
    settings,
    dashboard,
    hotel,
    shield,
    add,
    remove,
    edit,
    print,
    calculator,
    chevronLeft,
    chevronRight,
    menu,
    refresh,
    store,
    palette,
    heartMonitor,
    systemUpdate,
    download,
    restart,
    supportAgent,
    backspace,
    usb,
    visibility,
    visibilityOff,
    fileOpen,
    hourglass,
    cloudDone,
    cloudOff,
    cloudQueue,
    desktop,
    pause,
    play,
    swapHorizontal,
    lockClock,
    personAdd,
    personSearch,
    manageAccounts,
    save,
    // A shield struck through with a cross: an authorisation that no longer holds.
    shieldCross,
    logout,
    addCircle,
    removeCircle,
    tune,
};

// The icon's artwork as SVG text in one colour.
QByteArray iconSvg(AppIcon icon, const QColor& color);
// Paints the icon into `rect` (nothing for AppIcon::none). On a raster painter the artwork is parsed and drawn once
// per size and placement, then tinted for each colour.
void paintIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color);
QPixmap iconPixmap(AppIcon icon, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// Normal, disabled and selected modes share the colour; set a new icon when the colour must change.
QIcon appIcon(AppIcon icon, const QColor& color, int size = 24);

}  // namespace pos
