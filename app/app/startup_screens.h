#pragma once

#include <QWidget>

class QPushButton;

namespace pos {

class ElidedLabel;

// What the window shows while the workspace is prepared: the wordmark, the name and a running bar.
class NelbarSplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit NelbarSplashScreen(QWidget* parent = nullptr);

    // The line under the name while the store checks a restored or upgraded file.
    void showProgress(const QString& text);
    QString progressText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedLabel* _preparing = nullptr;
};

// The small stand-alone windows that end a start before anything else begins: another copy is running, or the
// configuration or the data folder failed. "Close" ends the process with exit code 0.
class StartupStopScreen : public QWidget {
    Q_OBJECT
public:
    // What stopped the start: a folder of the workspace could not be tested or created, or a setting's value is
    // refused. The headline and the advice follow it; `detail` names the folder or the setting.
    enum class ConfigurationProblem { workspaceFolder, setting };

    static StartupStopScreen* alreadyRunning();
    static StartupStopScreen* configurationFailure(ConfigurationProblem problem, const QString& detail);

    QString title() const { return _title; }
    QString message() const { return _message; }
    QPushButton* closeButton() const { return _close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StartupStopScreen(const QString& title, const QString& message, const QString& detail, bool greenClose);

    QString _title;
    QString _message;
    QPushButton* _close = nullptr;
};

}  // namespace pos
