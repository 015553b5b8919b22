#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSaveFile>

#include "design_system/foundation/app_icons.h"
#include "design_system/theme/app_theme.h"

// The style sheet of the standard Qt controls, generated from the tokens so no widget carries a literal colour.
namespace pos {
namespace {

QString css(QRgb c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}
QString css(QRgb c, double opacity) { return css(withOpacity(c, opacity).rgba()); }

// The combo box arrow in `ink`, as a file: style sheet images are read from files. Every run shares one folder
// in the temp folder and each colour one file in it, so nothing piles up there however a run ends.
QString comboArrowFile(QRgb ink) {
    const QString folder = styleImageFolder();
    const QString path = folder + QStringLiteral("/combo-arrow-%1.png").arg(ink, 8, 16, QLatin1Char('0'));
    if (!QFileInfo::exists(path)) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The right chevron turned a quarter clockwise points down.
        painter.translate(24, 0);
        painter.rotate(90);
        paintIcon(painter, QRectF(0, 0, 24, 24), AppIcon::chevronRight, color(ink));
        painter.end();
        // Written aside and moved into place: another run may be reading the same file.
        QDir().mkpath(folder);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
    }
    return path;
}

}  // namespace

QString styleImageFolder() { return QDir::temp().filePath(QStringLiteral("nelbar_pos_style_images")); }

QString AppTheme::styleSheet() const {
    const AppSemanticColors& c = _colors;
    const QString filledHover = css(lerpRgba(c.primary, c.primaryStrong, 0.35));
    const QString dangerHover = css(lerpRgba(c.danger, c.ink, 0.12));
    QString s;
    // Under a style sheet Qt paints backgrounds from the sheet, not from the palette: the themed root paints the
    // canvas, scroll areas stay see-through, and plain labels and dialogs take the tokens.
    s +=
        QStringLiteral(
            "QWidget[posThemeRoot=\"true\"] { background-color: %1; }\n"
            "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport,"
            " QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background-color: transparent; border: none; }\n"
            "QLabel { color: %2; background: transparent; }\n"
            "QDialog { background-color: %3; color: %2; }\n"
            "pos--AppDialog[posTranslucent=\"true\"] { background: transparent; }\n")
            .arg(css(c.canvas), css(c.ink), css(c.surface));
    s += QStringLiteral(
             "QToolTip { background-color: %1; color: %2; border: none; border-radius: 5px; padding: 6px 10px;"
             " font-size: 12px; font-weight: 600; }\n")
             .arg(css(c.ink, 0.94), css(c.inkInverse));
    // Buttons: outlined by default; "filled", "danger" and "text" variants through the variant property.
    s += QStringLiteral(
             "QPushButton { min-height: 16px; padding: 9px 14px; border-radius: 7px; border: 1px solid %1;"
             " background-color: transparent; color: %2; font-size: 13px; font-weight: 700; }\n"
             "QPushButton:hover { background-color: %3; }\n"
             "QPushButton:pressed { background-color: %4; }\n"
             "QPushButton:focus { border: 2px solid %5; padding: 8px 13px; }\n"
             "QPushButton:disabled { color: %6; border-color: %7; }\n")
             .arg(css(c.strokeStrong), css(c.ink), css(c.primarySoft, 0.36), css(c.primarySoft, 0.72), css(c.primary),
                  css(c.inkMuted), css(c.stroke));
    // A checkable button (a choice chip) shows its chosen state in the primary tones.
    s += QStringLiteral("QPushButton:checked { background-color: %1; border-color: %2; color: %3; }\n")
             .arg(css(c.primarySoft, 0.72), css(c.primary), css(c.ink));
    s += QStringLiteral(
             "QPushButton[variant=\"filled\"] { min-height: 18px; padding: 10px 14px; border: 1px solid %1;"
             " background-color: %1; color: %2; }\n"
             "QPushButton[variant=\"filled\"]:hover { background-color: %3; border-color: %3; }\n"
             "QPushButton[variant=\"filled\"]:focus { border: 2px solid %4; padding: 9px 13px; }\n"
             "QPushButton[variant=\"filled\"]:disabled { background-color: %5; border-color: %5; color: %6; }\n")
             .arg(css(c.primary), css(onPrimary(c).rgba()), filledHover, css(c.primaryStrong), css(c.surfaceMuted),
                  css(c.inkMuted));
    s += QStringLiteral(
             "QPushButton[variant=\"danger\"] { min-height: 18px; padding: 10px 14px; border: 1px solid %1;"
             " background-color: %1; color: %2; }\n"
             "QPushButton[variant=\"danger\"]:hover { background-color: %3; border-color: %3; }\n"
             "QPushButton[variant=\"danger\"]:focus { border: 2px solid %4; padding: 9px 13px; }\n")
             .arg(css(c.danger), css(onDanger(c).rgba()), dangerHover, css(c.ink));
    s += QStringLiteral(
             "QPushButton[variant=\"text\"] { border: 1px solid transparent; color: %1; padding: 9px 12px; }\n"
             "QPushButton[variant=\"text\"]:focus { border: 2px solid %1; padding: 8px 11px; }\n"
             "QPushButton[variant=\"text\"]:disabled { color: %2; }\n")
             .arg(css(c.primary), css(c.inkMuted));
    s += QStringLiteral(
             "QToolButton { border: 1px solid transparent; border-radius: 7px; padding: 6px; background: transparent;"
             " color: %1; }\n"
             "QToolButton:hover { background-color: %2; }\n"
             "QToolButton:focus { border: 2px solid %3; }\n")
             .arg(css(c.ink), css(c.primarySoft, 0.36), css(c.primary));
    // Progress: a muted track and a primary fill; the base style paints a pale fill on a white track in every theme.
    s += QStringLiteral(
             "QProgressBar { background-color: %1; border: 1px solid %2; border-radius: 5px; min-height: 8px;"
             " max-height: 10px; }\n"
             "QProgressBar::chunk { background-color: %3; border-radius: 4px; }\n")
             .arg(css(c.surfaceMuted), css(c.stroke), css(c.primary));
    // Text inputs: filled with surface, 7 rounded, primary focus border.
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox { background-color: %1; color: %2;"
             " border: 1px solid %3; border-radius: 7px; padding: 8px 13px; selection-background-color: %4;"
             " selection-color: %2; font-size: 14px; }\n"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {"
             " border: 2px solid %5; padding: 7px 12px; }\n"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled,"
             " QComboBox:disabled { color: %6; background-color: %7; }\n"
             "QLineEdit[density=\"dense\"] { padding: 6px 9px; }\n"
             "QLineEdit[density=\"dense\"]:focus { padding: 5px 8px; }\n"
             "QLineEdit[density=\"compact\"] { padding: 3px 7px; }\n"
             "QLineEdit[density=\"compact\"]:focus { padding: 2px 6px; }\n"
             "QLineEdit[error=\"true\"] { border: 1px solid %8; }\n"
             "QLineEdit[error=\"true\"]:focus { border: 2px solid %8; }\n"
             "QComboBox QAbstractItemView { background-color: %1; color: %2; border: 1px solid %3;"
             " selection-background-color: %4; selection-color: %2; }\n"
             // The arrow sits in the field: a bevelled button from the base style would paint its shadow colour
             // (black in the dark palettes) over the rounded border.
             // The list drops below the field as a plain list. The default popup over the field measures its
             // rows before the style sheet reaches the list, then makes room for scroll arrows and shows about a
             // row and a half.
             "QComboBox { padding-right: 30px; combobox-popup: 0; }\n"
             "QComboBox:focus { padding-right: 29px; }\n"
             "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 26px;"
             " border: none; background: transparent; }\n"
             "QComboBoxPrivateContainer { background-color: %1; border: 1px solid %3; }\n"
             // Rows of the list as roomy as a menu's, so a touch or a click lands on the row meant.
             "QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 8px; }\n")
             .arg(css(c.surface), css(c.ink), css(c.stroke), css(c.primarySoft), css(c.primary), css(c.inkMuted),
                  css(c.surfaceMuted), css(c.danger));
    s += QStringLiteral(
             "QComboBox::down-arrow { image: url(%1); width: 14px; height: 14px; }\n"
             "QComboBox::down-arrow:disabled { image: url(%2); }\n")
             .arg(comboArrowFile(c.inkSoft), comboArrowFile(c.inkMuted));
    // Scroll bars: rounded thumb, transparent track.
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n"
             "QScrollBar::handle { background-color: %1; border-radius: 3px; margin: 1px; }\n"
             "QScrollBar::handle:vertical { min-height: 28px; }\n"
             "QScrollBar::handle:horizontal { min-width: 28px; }\n"
             "QScrollBar::handle:hover { background-color: %2; border-radius: 4px; margin: 0; }\n"
             "QScrollBar::handle:pressed { background-color: %3; border-radius: 4px; margin: 0; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(c.inkMuted, 0.38), css(c.inkMuted, 0.56), css(c.inkMuted, 0.72));
    s += QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 7px; padding: 4px; }\n"
             "QMenu::item { padding: 7px 16px; border-radius: 5px; }\n"
             "QMenu::item:selected { background-color: %4; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }\n")
             .arg(css(c.surface), css(c.ink), css(c.stroke), css(c.primarySoft), css(c.inkMuted));
    s += QStringLiteral(
             "QTableView, QTreeView, QListView { background-color: %1; alternate-background-color: %2; color: %3;"
             " border: 1px solid %4; border-radius: 5px; gridline-color: %4; selection-background-color: %5;"
             " selection-color: %3; font-size: 12px; }\n"
             "QHeaderView::section { background-color: %2; color: %6; border: none; border-bottom: 1px solid %4;"
             " padding: 0 12px; min-height: 38px; font-size: 12px; font-weight: 800; }\n")
             .arg(css(c.surface), css(c.surfaceMuted), css(c.ink), css(c.stroke), css(c.primaryTint), css(c.inkSoft));
    s += QStringLiteral(
             "QTabWidget::pane { border: none; border-top: 1px solid %1; }\n"
             "QTabBar::tab { background: transparent; color: %2; padding: 9px 14px; border: none;"
             " border-bottom: 2px solid transparent; font-size: 12px; font-weight: 700; }\n"
             "QTabBar::tab:selected { color: %3; border-bottom: 2px solid %3; font-weight: 800; }\n"
             "QTabBar::tab:hover { background-color: %4; }\n")
             .arg(css(c.stroke), css(c.inkMuted), css(c.primary), css(c.primarySoft, 0.45));
    s += QStringLiteral(
             "QCheckBox, QRadioButton { color: %1; spacing: 8px; }\n"
             "QCheckBox:focus, QRadioButton:focus { color: %2; }\n")
             .arg(css(c.ink), css(c.primary));
    return s;
}

}  // namespace pos
