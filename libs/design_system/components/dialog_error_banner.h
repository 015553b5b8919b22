#pragma once

#include "design_system/foundation/surface_box.h"

namespace pos {

class ElidedLabel;

// The one message of a refused dialog submit, in the warning colours; hidden while there is none.
class DialogErrorBanner : public SurfaceBox {
    Q_OBJECT
public:
    explicit DialogErrorBanner(const QString& accessibleName, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

private:
    ElidedLabel* _label;
};

}  // namespace pos
