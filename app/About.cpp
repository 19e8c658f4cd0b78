/*
 * Builds a small fixed-size dialog of three labels and an OK button, and runs it modally. The
 * address label has no click signal of its own, so the dialog filters its events, turns a left
 * click into LinkLabel1Click and hands the address to OpenUrl. ShowAboutBox gives each new box to
 * the runner kept in Runner(), or to exec() while that is empty. The runner is shared by the whole
 * process, so a caller that sets one puts the returned one back afterwards.
 */
#include "About.h"

#include "ExceptionHandler.h"
#include "Version.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrl>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Plain text: the address must not turn into a rich-text link of Qt's own.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont tahoma(QStringLiteral("Tahoma"), 8);
    tahoma.setStyleHint(QFont::SansSerif);
    label->setFont(tahoma);
    QPalette black = label->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(black);
    label->move(left, top);
    // Measured last, because the size depends on the text and font set above.
    label->adjustSize();
    return label;
}

AboutBoxRunner& Runner() {
    static AboutBoxRunner runner;
    return runner;
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Relvane"));
    setFixedSize(243, 137);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(25, 100, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this,
            [this] { platform::Guarded([this] { accept(); }); });

    Label1 = MakeLabel(this, "Label1", ProductLine(), 25, 18);
    Label2 = MakeLabel(this, "Label2", MakerLine(), 25, 41);
    Label3 = MakeLabel(this, "Label3", HomePage(), 25, 68);
    Label3->installEventFilter(this);

    OpenUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
}

QString TAboutBox::ProductLine() {
    return QStringLiteral("Relvane  -  Version " RELVANE_VERSION);
}

QString TAboutBox::MakerLine() {
    return QStringLiteral(RELVANE_MAKER);
}

QString TAboutBox::HomePage() {
    return QStringLiteral(RELVANE_HOMEPAGE);
}

void TAboutBox::LinkLabel1Click() {
    if (OpenUrl)
        (void)OpenUrl(QUrl(HomePage()));
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // Goes through the button's clicked handler, so Escape ends in accept(), where QDialog's
        // own handling would reject.
        OKButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A click is a left press and release both on the label, as with a button.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label3) {
        platform::Guarded([&] {
            if (event->type() == QEvent::MouseButtonPress) {
                FLinkPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            } else if (event->type() == QEvent::MouseButtonRelease) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // The position is relative to the label, and a release outside still arrives here
                // because the press grabbed the mouse: one at x = -3 is no click.
                const bool click = FLinkPressed && mouse->button() == Qt::LeftButton &&
                                   Label3->rect().contains(mouse->position().toPoint());
                // Any button's release ends the press, so left press, right release, left release
                // opens nothing.
                FLinkPressed = false;
                if (click)
                    LinkLabel1Click();
            }
        });
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAboutBox(QWidget* owner) {
    // The owner may be destroyed while the box runs and take its child along; the pointer is then
    // null and the guard's delete does nothing.
    QPointer<TAboutBox> box = new TAboutBox(owner);
    const auto freeBox = qScopeGuard([&box] { delete box.data(); });
    if (Runner())
        Runner()(*box);
    else
        box->exec();
}

AboutBoxRunner SetAboutBoxRunner(AboutBoxRunner runner) {
    AboutBoxRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}
