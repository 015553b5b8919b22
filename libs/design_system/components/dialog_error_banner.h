#pragma once

#include <QString>

#include "design_system/foundation/surface_box.h"

namespace pos {

class ElidedLabel;
class IconTile;

// The one refusal a till dialog shows at a time, in the warning colours; hidden while there is none.
class DialogErrorBanner : public SurfaceBox {
    Q_OBJECT
public:
    explicit DialogErrorBanner(const QString& accessibleName, bool withInfoMark = false, QWidget* parent = nullptr);

    QString message() const;
    // An empty message hides the banner.
    void setMessage(const QString& message);

private:
    ElidedLabel* _label;
};

}  // namespace pos
