// reelconv-shot: the main window on the running display, for looking at it.
// Adds the files given on the command line, plays the first, and saves
// pictures of the window into a folder:
//
//   reelconv-shot OUTDIR FILE...
//
//   OUTDIR/main-empty.png  the window as it starts
//   OUTDIR/main-jobs.png   with the files in the list and the preview playing
//   OUTDIR/main-stopped.png  stopped, the second file selected: its first picture
//   OUTDIR/about.png       the about box
//   OUTDIR/menu.png        the window with the Help popup open
//   OUTDIR/picker.png      the window with the profile picker open
//   OUTDIR/properties.png  the first file's properties, its second audio
//                          track and its first text subtitle track (burnt
//                          in) chosen
//   OUTDIR/main-tracks.png the first file playing with those choices
#include "app/AboutDialog.h"
#include "app/MainWindow.h"
#include "app/WindowPlace.h"
#include "controls/SkinLayout.h"
#include "controls/SkinButton.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "controls/WidgetServices.h"
#include "dialogs/ProfilePicker.h"
#include "dialogs/ProfileSelector.h"
#include "graph/render/QtAudioDevice.h"
#include "platform/Services.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>

namespace {

bool Save(QWidget& w, const QString& path) {
    QApplication::processEvents();
    QScreen* screen = w.screen();
    const QPixmap shot = screen ? screen->grabWindow(0, w.x(), w.y(), w.width(), w.height()) : w.grab();
    const bool ok = shot.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does: a screen too small for the window draws it smaller.
    if (argc > 1)
        reel::ScaleToFitScreen(argc, argv, reel::layout::main::kSize, std::string(argv[1]) + "/setting.ini");
    QApplication app(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: reelconv-shot OUTDIR FILE...\n");
        return 2;
    }
    const QString out = args[1];
    reel::WidgetServices services;
    reel::SetServices(&services);
    reel::InstallQtAudioOutput();
    int rc = 0;
    {
        reel::MainWindow window(nullptr, (out + QStringLiteral("/setting.ini")).toStdString());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window was not shown\n");
        QTest::qWait(300);
        rc |= !Save(window, out + QStringLiteral("/main-empty.png"));

        std::vector<std::string> files;
        for (qsizetype i = 2; i < args.size(); ++i)
            files.push_back(args[i].toStdString());
        window.AddFiles(files);
        window.SelectRow(0);
        window.OnCommand(reel::MainWindow::kIdPlay);
        QTest::qWait(2500);
        rc |= !Save(window, out + QStringLiteral("/main-jobs.png"));

        window.OnCommand(reel::MainWindow::kIdStop);
        window.SelectRow(1);
        QTest::qWait(300);
        rc |= !Save(window, out + QStringLiteral("/main-stopped.png"));

        QMenu* help = window.Popup(reel::MainWindow::kIdHelpMenu);
        reel::SkinButton* button = window.Button(reel::MainWindow::kIdHelpMenu);
        help->popup(button->mapToGlobal(QPoint(0, button->height())));
        QTest::qWait(300);
        QScreen* screen = window.screen();
        const QRect area = window.frameGeometry().united(help->geometry());
        rc |= !screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                   .save(out + QStringLiteral("/menu.png"));
        help->hide();

        // The profile picker open on its last choice.
        reel::ProfileSelector* selector = window.ProfileControl();
        selector->OpenPane();
        QTest::qWait(300);
        const QRect paneArea = window.frameGeometry().united(selector->Pane().frameGeometry());
        rc |= !screen->grabWindow(0, paneArea.x(), paneArea.y(), paneArea.width(), paneArea.height())
                   .save(out + QStringLiteral("/picker.png"));
        selector->Pane().hide();

        reel::AboutDialog about(&window);
        about.show();
        if (!QTest::qWaitForWindowExposed(&about))
            std::fprintf(stderr, "the about box was not shown\n");
        QTest::qWait(200);
        rc |= !Save(about, out + QStringLiteral("/about.png"));
        about.hide();

        window.SelectRow(0);
        if (reel::Job* job = window.JobAt(0)) {
            reel::TrackList tracks;
            reel::ListTracks(job->sourcePath.c_str(), tracks);
            reel::MediaPropertiesDialog properties(*job, tracks, &window);
            properties.show();
            if (!QTest::qWaitForWindowExposed(&properties))
                std::fprintf(stderr, "the properties were not shown\n");
            if (properties.AudioTracks()->count() > 1)
                properties.AudioTracks()->setCurrentIndex(1);
            const int burn = properties.Subtitles()->findText(QStringLiteral("Burn in"), Qt::MatchStartsWith);
            if (burn >= 0)
                properties.Subtitles()->setCurrentIndex(burn);
            QTest::qWait(200);
            rc |= !Save(properties, out + QStringLiteral("/properties.png"));
            if (properties.ApplyTo(*job))
                window.JobTracksChanged(job);
            properties.hide();
            window.OnCommand(reel::MainWindow::kIdPlay);
            QTest::qWait(2000);
            rc |= !Save(window, out + QStringLiteral("/main-tracks.png"));
            window.OnCommand(reel::MainWindow::kIdStop);
        }
    }
    reel::SetServices(nullptr);
    return rc;
}
