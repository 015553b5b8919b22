#pragma once

#include <QWidget>

class QToolButton;

namespace pos {

// A titled section that starts collapsed: its header is a flat button with a chevron (right when closed, down when
// open) that shows or hides the body. Space or Enter on the header toggles it.
class ExpandableSection : public QWidget {
    Q_OBJECT
public:
    // Without a body (nullptr), one is placed later with setBody: made with the section as its parent, it is
    // styled once, in its place, not again when moved in.
    ExpandableSection(const QString& title, QWidget* body, QWidget* parent = nullptr);
    void setBody(QWidget* body);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    QToolButton* headerButton() const { return _header; }
    QWidget* body() const { return _body; }

signals:
    void toggled(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QToolButton* _header;
    QWidget* _body = nullptr;
    bool _expanded = false;
};

}  // namespace pos
