<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>reel::AboutDialog</name>
    <message>
        <source>About </source>
        <translation>Über </translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>HomePage:</source>
        <translation>Homepage:</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>Version </translation>
    </message>
</context>
<context>
    <name>reel::ConversionRunDialog</name>
    <message>
        <source>No output folder is set. Choose one with Browse or in Preferences.</source>
        <translation>Es ist kein Zielordner eingestellt. Wählen Sie einen mit „Durchsuchen“ oder in den Einstellungen.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; does not exist. Choose another with Browse or in Preferences.</source>
        <translation>Der Zielordner „%1“ existiert nicht. Wählen Sie einen anderen mit „Durchsuchen“ oder in den Einstellungen.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a folder.</source>
        <translation>Der Zielordner „%1“ ist kein Ordner.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; cannot be written to: %2.</source>
        <translation>In den Zielordner „%1“ kann nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Load error: %1</source>
        <translation>Fehler beim Laden: %1</translation>
    </message>
    <message>
        <source>SetPreView error: %1</source>
        <translation>Fehler bei der Vorschau: %1</translation>
    </message>
    <message>
        <source>%1 file was not converted (%2 of %3 converted):</source>
        <translation>%1 Datei wurde nicht konvertiert (%2 von %3 konvertiert):</translation>
    </message>
    <message>
        <source>%1 files were not converted (%2 of %3 converted):</source>
        <translation>%1 Dateien wurden nicht konvertiert (%2 von %3 konvertiert):</translation>
    </message>
    <message>
        <source>Video Convert OK, but:</source>
        <translation>Video erfolgreich konvertiert, aber:</translation>
    </message>
    <message>
        <source>Video Convert OK</source>
        <translation>Video erfolgreich konvertiert</translation>
    </message>
    <message>
        <source>Converting</source>
        <translation>Konvertierung</translation>
    </message>
    <message>
        <source>Elapsed time:</source>
        <translation>Vergangene Zeit:</translation>
    </message>
    <message>
        <source>Remaining time:</source>
        <translation>Verbleibende Zeit:</translation>
    </message>
    <message>
        <source>Converted length of the current file:</source>
        <translation>Konvertierte Länge der aktuellen Datei:</translation>
    </message>
    <message>
        <source>Show Preview</source>
        <translation>Vorschau zeigen</translation>
    </message>
    <message>
        <source>Shut down computer when conversion completed</source>
        <translation>Computer nach der Konvertierung herunterfahren</translation>
    </message>
    <message>
        <source>Open output folder when conversion completed</source>
        <translation>Zielordner nach der Konvertierung öffnen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
    <message>
        <source>The activity log of this run</source>
        <translation>Das Protokoll dieses Durchlaufs</translation>
    </message>
    <message>
        <source>No file be selected</source>
        <translation>Keine Datei ausgewählt</translation>
    </message>
    <message>
        <source>The conversion cannot start</source>
        <translation>Die Konvertierung kann nicht beginnen</translation>
    </message>
    <message>
        <source>Converting video files</source>
        <translation>Videodateien werden konvertiert</translation>
    </message>
    <message>
        <source>The output file is exist,overlay?</source>
        <translation>Die Zieldatei existiert bereits. Überschreiben?</translation>
    </message>
    <message>
        <source>Converting was stopped. &quot;%1&quot; is partial: it holds %2 of its source.</source>
        <translation>Die Konvertierung wurde angehalten. „%1“ ist unvollständig: Die Datei enthält %2 ihrer Quelle.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; could not be opened.</source>
        <translation>Der Zielordner „%1“ konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Some files were not converted. The report could not be written (%1):</source>
        <translation>Einige Dateien wurden nicht konvertiert. Der Bericht konnte nicht geschrieben werden (%1):</translation>
    </message>
    <message>
        <source>Some files were not converted. The report is in &quot;%1&quot;.</source>
        <translation>Einige Dateien wurden nicht konvertiert. Der Bericht steht in „%1“.</translation>
    </message>
    <message>
        <source>The computer shuts down in %1 seconds.</source>
        <translation>Der Computer wird in %1 Sekunden heruntergefahren.</translation>
    </message>
    <message>
        <source>The computer was not shut down: %1</source>
        <translation>Der Computer wurde nicht heruntergefahren: %1</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Wird angehalten…</translation>
    </message>
    <message>
        <source>Quit video converting?</source>
        <translation>Konvertierung beenden?</translation>
    </message>
    <message>
        <source>%1% - %2</source>
        <translation>%1 % – %2</translation>
    </message>
</context>
<context>
    <name>reel::DesktopBus</name>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
</context>
<context>
    <name>reel::LinkLabel</name>
    <message>
        <source>Unable to open hyperlink:

Unknown error (%1) occurred.</source>
        <translation>Der Link lässt sich nicht öffnen:

Unbekannter Fehler (%1).</translation>
    </message>
</context>
<context>
    <name>reel::MainWindow</name>
    <message>
        <source>Job list</source>
        <translation>Auftragsliste</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Original Length</source>
        <translation>Ursprüngliche Länge</translation>
    </message>
    <message>
        <source>Trimmed Length</source>
        <translation>Geschnittene Länge</translation>
    </message>
    <message>
        <source>Output Format</source>
        <translation>Zielformat</translation>
    </message>
    <message>
        <source>Load Format.xml error</source>
        <translation>Fehler beim Laden von Format.xml</translation>
    </message>
    <message>
        <source>Add file</source>
        <translation>Datei hinzufügen</translation>
    </message>
    <message>
        <source>Crop</source>
        <translation>Zuschneiden</translation>
    </message>
    <message>
        <source>Trim</source>
        <translation>Kürzen</translation>
    </message>
    <message>
        <source>Clear all</source>
        <translation>Alle entfernen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Clip</source>
        <translation>Clip</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Vorherige</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Nächste</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Standbild</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation>Zielordner öffnen</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Check all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Uncheck all</source>
        <translation>Auswahl aufheben</translation>
    </message>
    <message>
        <source>Profile settings</source>
        <translation>Profileinstellungen</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Zielordner wählen</translation>
    </message>
    <message>
        <source>Open the output folder</source>
        <translation>Zielordner öffnen</translation>
    </message>
    <message>
        <source>Start converting</source>
        <translation>Konvertierung starten</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Position and length</source>
        <translation>Position und Länge</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Merge into one file</source>
        <translation>Zu einer Datei zusammenfügen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>Alle entfernen</translation>
    </message>
    <message>
        <source>Check All</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>UnCheck All</source>
        <translation>Auswahl aufheben</translation>
    </message>
    <message>
        <source>Help Content</source>
        <translation>Hilfeinhalt</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Unterstützung</translation>
    </message>
    <message>
        <source>Home Page</source>
        <translation>Homepage</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>This file already in the list</source>
        <translation>Diese Datei ist bereits in der Liste</translation>
    </message>
    <message>
        <source>Load file error
</source>
        <translation>Fehler beim Laden der Datei
</translation>
    </message>
    <message>
        <source>Remove the file from the list?</source>
        <translation>Die Datei aus der Liste entfernen?</translation>
    </message>
    <message>
        <source>Remove all %1 files from the list?</source>
        <translation>Alle %1 Dateien aus der Liste entfernen?</translation>
    </message>
    <message>
        <source>Please select a file first</source>
        <translation>Bitte wählen Sie zuerst eine Datei aus</translation>
    </message>
    <message>
        <source>An output file name cannot contain &quot;/&quot; or be &quot;.&quot; or &quot;..&quot;</source>
        <translation>Ein Zieldateiname darf kein „/“ enthalten und nicht „.“ oder „..“ sein</translation>
    </message>
    <message>
        <source>The job list &quot;%1&quot; cannot be read (%2); it was set aside as &quot;%3&quot;.</source>
        <translation>Die Auftragsliste „%1“ kann nicht gelesen werden (%2); sie wurde als „%3“ beiseitegelegt.</translation>
    </message>
    <message>
        <source>These files are gone and were taken off the list:
</source>
        <translation>Diese Dateien sind nicht mehr vorhanden und wurden aus der Liste genommen:
</translation>
    </message>
    <message>
        <source>These jobs held values out of range for their files; those values were reset:
</source>
        <translation>Diese Aufträge enthielten für ihre Dateien ungültige Werte; die Werte wurden zurückgesetzt:
</translation>
    </message>
    <message>
        <source>The job list cannot be kept: %1</source>
        <translation>Die Auftragsliste kann nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>GetItemData error</source>
        <translation>Fehler beim Lesen des Eintrags</translation>
    </message>
    <message>
        <source>get format error</source>
        <translation>Fehler beim Lesen des Formats</translation>
    </message>
    <message>
        <source>find format error</source>
        <translation>Format nicht gefunden</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>The output folder does not exist:
</source>
        <translation>Der Zielordner existiert nicht:
</translation>
    </message>
    <message>
        <source>Cannot open the folder:
</source>
        <translation>Der Ordner lässt sich nicht öffnen:
</translation>
    </message>
    <message>
        <source>Cannot open the web browser for
</source>
        <translation>Der Webbrowser lässt sich nicht öffnen für
</translation>
    </message>
    <message>
        <source>Cannot find the help page help/index.html</source>
        <translation>Die Hilfeseite help/index.html wurde nicht gefunden</translation>
    </message>
    <message>
        <source>No home page address is set in Set.xml</source>
        <translation>In Set.xml ist keine Homepage-Adresse eingetragen</translation>
    </message>
    <message>
        <source>Exit now?</source>
        <translation>Jetzt beenden?</translation>
    </message>
    <message>
        <source>Conn`t get format</source>
        <translation>Das Format lässt sich nicht lesen</translation>
    </message>
    <message>
        <source>get pparam error</source>
        <translation>Fehler beim Lesen der Parameter</translation>
    </message>
    <message>
        <source>Load file error</source>
        <translation>Fehler beim Laden der Datei</translation>
    </message>
    <message>
        <source>No snapshot: no file is selected</source>
        <translation>Kein Standbild: Es ist keine Datei ausgewählt</translation>
    </message>
    <message>
        <source>No snapshot: %1 has no picture</source>
        <translation>Kein Standbild: %1 hat kein Bild</translation>
    </message>
    <message>
        <source>No snapshot: no picture has been decoded yet</source>
        <translation>Kein Standbild: Es wurde noch kein Bild dekodiert</translation>
    </message>
    <message>
        <source>Snapshot saved to
%1</source>
        <translation>Standbild gespeichert unter
%1</translation>
    </message>
    <message>
        <source>Cannot save the snapshot to
%1
%2</source>
        <translation>Das Standbild kann nicht gespeichert werden unter
%1
%2</translation>
    </message>
    <message>
        <source>Expected Size</source>
        <translation>Erwartete Größe</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Add files to the empty list</source>
        <translation>Dateien zur leeren Liste hinzufügen</translation>
    </message>
    <message>
        <source>Expected size of the checked jobs</source>
        <translation>Erwartete Größe der ausgewählten Aufträge</translation>
    </message>
    <message>
        <source>Target size...</source>
        <translation>Zielgröße...</translation>
    </message>
    <message>
        <source>The job list &quot;%1&quot; cannot be read (%2) and cannot be set aside as &quot;%3&quot; (%4); it is left as it is, and the job list is not kept.</source>
        <translation>Die Auftragsliste „%1“ kann nicht gelesen werden (%2) und nicht als „%3“ beiseitegelegt werden (%4); sie bleibt, wie sie ist, und die Auftragsliste wird nicht gespeichert.</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>No forecast: %1</source>
        <translation>Keine Vorhersage: %1</translation>
    </message>
    <message>
        <source>Total: %1</source>
        <translation>Gesamt: %1</translation>
    </message>
    <message>
        <source>%1 checked job(s) without a forecast</source>
        <translation>%1 ausgewählte(r) Auftrag/Aufträge ohne Vorhersage</translation>
    </message>
</context>
<context>
    <name>reel::MediaPropertiesDialog</name>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Channel Mono</source>
        <translation>Kanal Mono</translation>
    </message>
    <message>
        <source>Channels Stereo</source>
        <translation>Kanäle Stereo</translation>
    </message>
    <message>
        <source>%1 Channels</source>
        <translation>%1 Kanäle</translation>
    </message>
    <message>
        <source>Audio Track</source>
        <translation>Tonspur</translation>
    </message>
    <message>
        <source>Subtitles</source>
        <translation>Untertitel</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Keep the subtitle tracks</source>
        <translation>Untertitelspuren behalten</translation>
    </message>
    <message>
        <source>Burn in </source>
        <translation>Einbrennen: </translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message>
        <source>Video Information</source>
        <translation>Video-Informationen</translation>
    </message>
    <message>
        <source>Audio Information</source>
        <translation>Audio-Informationen</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Video Bitrate</source>
        <translation>Video-Bitrate</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>Bildrate</translation>
    </message>
    <message>
        <source>Aspect Ratio</source>
        <translation>Seitenverhältnis</translation>
    </message>
    <message>
        <source>Audio Bitrate</source>
        <translation>Audio-Bitrate</translation>
    </message>
    <message>
        <source>Audio Sample Rate</source>
        <translation>Audio-Abtastrate</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>reel::PreferencesDialog</name>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>OutPut</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Zielordner wählen</translation>
    </message>
    <message>
        <source>Open the output folder</source>
        <translation>Zielordner öffnen</translation>
    </message>
    <message>
        <source>SnapShot Folder</source>
        <translation>Standbildordner</translation>
    </message>
    <message>
        <source>Snapshot folder</source>
        <translation>Standbildordner</translation>
    </message>
    <message>
        <source>Choose the snapshot folder</source>
        <translation>Standbildordner wählen</translation>
    </message>
    <message>
        <source>Open the snapshot folder</source>
        <translation>Standbildordner öffnen</translation>
    </message>
    <message>
        <source>Image Type</source>
        <translation>Bildtyp</translation>
    </message>
    <message>
        <source>Snapshot image type</source>
        <translation>Bildtyp der Standbilder</translation>
    </message>
    <message>
        <source>Converting Done</source>
        <translation>Nach der Konvertierung</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>Action when converting is done</source>
        <translation>Aktion nach der Konvertierung</translation>
    </message>
    <message>
        <source>CPU Usage</source>
        <translation>CPU-Auslastung</translation>
    </message>
    <message>
        <source>Max Usage</source>
        <translation>Höchstens</translation>
    </message>
    <message>
        <source>Max CPU usage</source>
        <translation>Höchste CPU-Auslastung</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Change Language</source>
        <translation>Sprache ändern</translation>
    </message>
    <message>
        <source>Skin</source>
        <translation>Oberfläche</translation>
    </message>
    <message>
        <source>Change Skin</source>
        <translation>Oberfläche ändern</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>The output folder does not exist:
%1</source>
        <translation>Der Zielordner existiert nicht:
%1</translation>
    </message>
    <message>
        <source>The snapshot folder does not exist:
%1</source>
        <translation>Der Standbildordner existiert nicht:
%1</translation>
    </message>
    <message>
        <source>Cannot open the folder:
</source>
        <translation>Der Ordner lässt sich nicht öffnen:
</translation>
    </message>
    <message>
        <source>Please choose an output folder.</source>
        <translation>Bitte wählen Sie einen Zielordner.</translation>
    </message>
    <message>
        <source>Please choose a snapshot folder.</source>
        <translation>Bitte wählen Sie einen Standbildordner.</translation>
    </message>
</context>
<context>
    <name>reel::ProfilePicker</name>
    <message>
        <source>Get More Format Online</source>
        <translation>Weitere Formate online</translation>
    </message>
    <message>
        <source>Unable to open hyperlink:

%1</source>
        <translation>Der Link lässt sich nicht öffnen:

%1</translation>
    </message>
</context>
<context>
    <name>reel::ProfileSelector</name>
    <message>
        <source>Your own profile:</source>
        <translation>Ihr eigenes Profil:</translation>
    </message>
    <message>
        <source> %1 video</source>
        <translation> %1-Video</translation>
    </message>
    <message>
        <source> %1 audio</source>
        <translation> %1-Audio</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profil</translation>
    </message>
</context>
<context>
    <name>reel::ProfileSettingsDialog</name>
    <message>
        <source>Resolution:</source>
        <translation>Auflösung:</translation>
    </message>
    <message>
        <source>Frame Rate:</source>
        <translation>Bildrate:</translation>
    </message>
    <message>
        <source>Encoder:</source>
        <translation>Encoder:</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>Abtastrate:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanäle:</translation>
    </message>
    <message>
        <source>Save as</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Profile name:</source>
        <translation>Profilname:</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Format PreSet:</source>
        <translation>Formatvorgabe:</translation>
    </message>
    <message>
        <source>Format preset</source>
        <translation>Formatvorgabe</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Video </source>
        <translation>Video </translation>
    </message>
    <message>
        <source>Audio </source>
        <translation>Audio </translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Set Video Bitrate (in/kbps),it would help you adjust the video quality.</source>
        <translation>Stellen Sie die Video-Bitrate (in kbps) ein, um die Videoqualität anzupassen.</translation>
    </message>
    <message>
        <source>Conn`t get format</source>
        <translation>Das Format lässt sich nicht lesen</translation>
    </message>
    <message>
        <source>Delete the profile &quot;%1&quot;?</source>
        <translation>Das Profil „%1“ löschen?</translation>
    </message>
    <message>
        <source>Resolution Error<byte value="xd"/>
</source>
        <translation>Ungültige Auflösung</translation>
    </message>
    <message>
        <source>Rate:</source>
        <translation>Rate:</translation>
    </message>
    <message>
        <source>Video rate</source>
        <translation>Videorate</translation>
    </message>
    <message>
        <source>Average bit rate</source>
        <translation>Mittlere Bitrate</translation>
    </message>
    <message>
        <source>Average bit rate, two passes</source>
        <translation>Mittlere Bitrate, zwei Durchgänge</translation>
    </message>
    <message>
        <source>Constant quality</source>
        <translation>Konstante Qualität</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>Video quality, lower is better</source>
        <translation>Videoqualität, niedriger ist besser</translation>
    </message>
    <message>
        <source>On the encoder&apos;s own scale: lower is better, higher makes smaller files</source>
        <translation>Auf der eigenen Skala des Encoders: niedriger ist besser, höher ergibt kleinere Dateien</translation>
    </message>
</context>
<context>
    <name>reel::SkinMessageBox</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>reel::TrimCropEditor</name>
    <message>
        <source>Trim &amp; Crop</source>
        <translation>Kürzen &amp; Zuschneiden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Crop</source>
        <translation>Zuschneiden</translation>
    </message>
    <message>
        <source>Trim</source>
        <translation>Kürzen</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Go to the trim start</source>
        <translation>Zum Anfang des Ausschnitts</translation>
    </message>
    <message>
        <source>Mark in</source>
        <translation>Anfang setzen</translation>
    </message>
    <message>
        <source>Mark out</source>
        <translation>Ende setzen</translation>
    </message>
    <message>
        <source>Start Time:</source>
        <translation>Startzeit:</translation>
    </message>
    <message>
        <source>Start time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>Apply the start time</source>
        <translation>Startzeit übernehmen</translation>
    </message>
    <message>
        <source>End Time:</source>
        <translation>Endzeit:</translation>
    </message>
    <message>
        <source>End time</source>
        <translation>Endzeit</translation>
    </message>
    <message>
        <source>Apply the end time</source>
        <translation>Endzeit übernehmen</translation>
    </message>
    <message>
        <source>Select Length:</source>
        <translation>Gewählte Länge:</translation>
    </message>
    <message>
        <source>Selected length</source>
        <translation>Gewählte Länge</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Zoom Mode</source>
        <translation>Zoommodus</translation>
    </message>
    <message>
        <source>Zoom mode</source>
        <translation>Zoommodus</translation>
    </message>
    <message>
        <source>Keep Original</source>
        <translation>Original beibehalten</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>Oben</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>Unten</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Original Priview</source>
        <translation>Original-Vorschau</translation>
    </message>
    <message>
        <source>Output Priview</source>
        <translation>Ausgabe-Vorschau</translation>
    </message>
</context>
<context>
    <name>reel::WidgetServices</name>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
</context>
</TS>
