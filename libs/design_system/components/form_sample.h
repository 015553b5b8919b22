#pragma once

#include <memory>

class QWidget;

namespace pos {

// A dialog of the form controls that editors are made of (captioned fields, a drop-down list, buttons with icons, a
// note section in a scrolling body), made and drawn into an image off screen, never shown, then dropped. The first
// editor of a process otherwise pays for Qt's first use of each control's code, styling and drawing, and of the
// icons' tinted pictures: about as long again as every later one. In three steps so that none holds the event loop.
class FormSample {
public:
    FormSample();
    ~FormSample();

    void make();
    void draw();
    void drop();

private:
    std::unique_ptr<QWidget> _dialog;
};

}  // namespace pos
