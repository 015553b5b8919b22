#pragma once

#include <QPointer>
#include <QWidget>

namespace pos {

class AppHeaderBar;
class OperationalStateView;

// Covers a frame while the register runs a guarded command: a dim layer that swallows clicks and keys and a
// "working" card. It holds the keyboard focus while shown and hands it back afterwards.
class BusyScrim : public QWidget {
    Q_OBJECT
public:
    BusyScrim(const QString& title, const QString& message, QWidget* parent);
    OperationalStateView* view() const { return _view; }
    void showOver();
    void hideAgain();
    // Whether the cover shows its notice: not while a dialog is open over the window, which says itself what runs
    // (a stock list's progress), so the notice would only peek out from under it.
    bool showsNotice() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeNotice();

    OperationalStateView* _view = nullptr;
    QPointer<QWidget> _focusBefore;
};

// The frame of every workspace page: the header bar (page title at the start, status tools at the end) over the
// page, which cross-fades when the destination changes, and the busy cover over both.
class ShellPageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 140;

    explicit ShellPageFrame(QWidget* parent = nullptr);

    // The frame keeps `statusBar` across header changes; `header` replaces the previous one.
    void setHeader(QWidget* header, QWidget* statusBar, bool compact);
    // Shows `page` for `pageIndex`, fading from the previous page; the frame takes ownership.
    void setPage(int pageIndex, QWidget* page);
    void setBusy(bool busy, const QString& title, const QString& message);

    bool isBusy() const;
    QWidget* header() const { return _header; }
    AppHeaderBar* headerBar() const { return _headerBar; }
    QWidget* page() const { return _page; }
    // Where pages are placed (a page made with it as parent is styled once).
    QWidget* pageHost() const { return _pageHost; }
    int pageIndex() const { return _pageIndex; }
    BusyScrim* busyScrim() const { return _scrim; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fadeOut(QWidget* page);

    AppHeaderBar* _headerBar = nullptr;
    QWidget* _header = nullptr;
    QWidget* _statusBar = nullptr;
    QWidget* _pageHost = nullptr;
    QWidget* _page = nullptr;
    int _pageIndex = -1;
    BusyScrim* _scrim = nullptr;
};

}  // namespace pos
