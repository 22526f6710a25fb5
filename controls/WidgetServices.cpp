/*
 * Implements the windowed services of SystemServices with Qt: plain message boxes, the skinned
 * Yes/No box, a ticking count-down, file and folder dialogs, and opening paths. Each dialog is
 * parented to the active window, and strings are converted between UTF-8 std::string and QString
 * at every call. AskYesNo and DismissQuestion share gOpenQuestion, which points at the innermost
 * open question.
 */
#include "controls/WidgetServices.h"

#include "controls/SkinMessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace reel {

namespace {

QWidget* DialogParent() {
    // Null when no window of the program is active; the dialogs are then top-level.
    return QApplication::activeWindow();
}

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

QString ConvertFileFilter(const std::string& filter) {
    const QStringList parts = Utf8(filter).split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken as description/pattern pairs, and a lone trailing part is ignored. Example:
    // "Videos (*.avi)|*.avi;*.mp4|" gives "Videos (*.avi *.mp4)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].trimmed();
        if (description.isEmpty() && patterns.isEmpty())
            break;  // the closing "||"
        if (description.endsWith(QLatin1Char(')'))) {
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            // A description that starts with "(" keeps it, because only a bracket after position 0
            // is cut.
            if (open > 0)
                description = description.left(open).trimmed();
        }
        QStringList globs = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& g : globs)
            g = g.trimmed();
        // An empty description is replaced by the patterns themselves.
        if (description.isEmpty())
            description = globs.join(QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(description, globs.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

void WidgetServices::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), Utf8(text),
                    QMessageBox::Ok, DialogParent());
    box.exec();
}

void WidgetServices::ShowReport(const std::string& text, const std::string& file) {
    if (file.empty()) {
        ShowMessage(text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), Utf8(text),
                    QMessageBox::Ok, DialogParent());
    QPushButton* show = box.addButton(QCoreApplication::translate("reel::WidgetServices", "Show Log"),
                                      QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // Show Log is an extra button beside OK; the file opens only after the box has closed.
    if (box.clickedButton() == show) OpenPath(file);
}

namespace {
// The question AskYesNo has open, for DismissQuestion.
QPointer<SkinMessageBox> gOpenQuestion;
}  // namespace

int WidgetServices::AskYesNo(const std::string& text, int kind) {
    SkinMessageBox box(DialogParent());
    // The outer question is kept and restored, so after a nested question closes, DismissQuestion
    // again reaches the one still open. The QPointer clears itself if a box is destroyed.
    const QPointer<SkinMessageBox> outer = gOpenQuestion;
    gOpenQuestion = &box;
    const int answer = box.Show(Utf8(text), kind);
    gOpenQuestion = outer;
    return answer;
}

void WidgetServices::DismissQuestion() {
    // Closes the innermost question as if No were pressed, so its AskYesNo returns 2; with no
    // question open, nothing happens.
    if (gOpenQuestion) gOpenQuestion->done(SkinMessageBox::ResultNo);
}

bool WidgetServices::CountDown(const std::string& text, int seconds) {
    // Only the last "%1" is the count: file names before it stay as they are.
    const QString pattern = Utf8(text);
    const qsizetype at = pattern.lastIndexOf(QLatin1String("%1"));
    auto shown = [&](int left) {
        return at < 0 ? pattern : pattern.left(at) + QString::number(left) + pattern.mid(at + 2);
    };
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), shown(seconds),
                    QMessageBox::Cancel, DialogParent());
    // Plain text, so names containing markup characters are shown as typed.
    box.setTextFormat(Qt::PlainText);
    int left = seconds;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &box, [&] {
        // Example: seconds = 3 shows 3, then 2 and 1 a second apart, and the third tick ends the
        // box with Ok, so the call returns true. Cancel gives another code and false. Text without
        // "%1" stays unchanged.
        if (--left <= 0) {
            box.done(QMessageBox::Ok);
            return;
        }
        box.setText(shown(left));
    });
    tick.start(1000);
    return box.exec() == QMessageBox::Ok;
}

std::vector<std::string> WidgetServices::OpenFiles(const FileDialogRequest& request) {
    const QString filter = ConvertFileFilter(request.filter);
    QStringList chosen;
    if (request.multiple) {
        chosen = QFileDialog::getOpenFileNames(DialogParent(), Utf8(request.title),
                                               Utf8(request.startFolder), filter);
    } else {
        const QString one = QFileDialog::getOpenFileName(DialogParent(), Utf8(request.title),
                                                         Utf8(request.startFolder), filter);
        if (!one.isEmpty())
            chosen << one;
    }
    std::vector<std::string> paths;
    for (const QString& p : chosen)
        paths.push_back(QFile::encodeName(p).toStdString());
    return paths;
}

std::string WidgetServices::PickFolder(const std::string& title, const std::string& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(DialogParent(), Utf8(title), Utf8(startFolder));
    // Cancel gives an empty string; separators follow the platform.
    return QDir::toNativeSeparators(folder).toStdString();
}

bool WidgetServices::OpenPath(const std::string& path) {
    if (path.empty())
        return false;
    // Relative paths are resolved against the current directory. When the desktop cannot open the
    // URL, the base class's opener is tried.
    const QString absolute = QDir(Utf8(path)).absolutePath();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        return true;
    return SystemServices::OpenPath(path);
}

void WidgetServices::SplashDelay(int ms) {
    // Keeps painting and input going while the splash is up.
    QEventLoop loop;
    // Negative delays count as 0.
    QTimer::singleShot(qMax(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace reel
