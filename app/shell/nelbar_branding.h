#pragma once

#include <QPixmap>
#include <QWidget>
#include <optional>

namespace pos {

// The brand logo: the square emblem or the wide wordmark, scaled into its box. When the image cannot be loaded it
// shows the name as text in the same box ("NBR" or "NELBAR"). Always announced as "NELBAR logo".
class NelbarBrandMark : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmblemAsset = ":/assets/branding/nelbar_emblem.png";
    static constexpr const char* kWordmarkAsset = ":/assets/branding/nelbar_wordmark.png";

    NelbarBrandMark(std::optional<int> width, std::optional<int> height, bool emblem, QWidget* parent = nullptr);
    // Tests point the mark at a missing file to see the fallback.
    NelbarBrandMark(std::optional<int> width, std::optional<int> height, bool emblem, const QString& assetPath,
                    QWidget* parent = nullptr);

    bool showsImage() const { return !_image.isNull(); }
    // The text of the fallback ("NBR" for the emblem, "NELBAR" for the wordmark).
    QString fallbackText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> _width;
    std::optional<int> _height;
    bool _emblem;
    QPixmap _image;
};

}  // namespace pos
