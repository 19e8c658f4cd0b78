#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QUrl;

// The About box: the program's name and version, the maker, and the home page's address, which
// opens in the default web browser when clicked. A new box is made for every showing.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    // "Relvane  -  Version 1.3", from the build's version.
    static QString ProductLine();
    static QString MakerLine();
    static QString HomePage();

    QPushButton* OKButton;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;

    // Asks the desktop to open an address; tests replace it. Its answer is not looked at.
    std::function<bool(const QUrl&)> OpenUrl;

    // A click on the home page's address.
    void LinkLabel1Click();

protected:
    // Escape presses OK, as Enter does.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FLinkPressed = false;
};

// Shows a new About box modally over owner and frees it when it closes, also when showing it
// fails.
void ShowAboutBox(QWidget* owner);

// Shows the box modally. Tests replace it to answer the box; nullptr restores exec().
using AboutBoxRunner = std::function<void(TAboutBox&)>;
AboutBoxRunner SetAboutBoxRunner(AboutBoxRunner runner);
