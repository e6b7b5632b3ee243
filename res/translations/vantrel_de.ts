<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>vantrel</name>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Stopped while erasing</source>
        <translation>Beim Löschen abgebrochen</translation>
    </message>
    <message>
        <source>Stopped while programming</source>
        <translation>Beim Programmieren abgebrochen</translation>
    </message>
    <message>
        <source>Stopped while verifying</source>
        <translation>Beim Überprüfen abgebrochen</translation>
    </message>
    <message>
        <source>Stopped while starting</source>
        <translation>Beim Starten abgebrochen</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2</source>
        <translation>Bestanden: %1   Fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2   Last: %3</source>
        <translation>Bestanden: %1   Fehlgeschlagen: %2   Zuletzt: %3</translation>
    </message>
    <message>
        <source>An upgrade is running. Closing now leaves the RX4 in its bootloader; run the upgrade again to finish. Close anyway?</source>
        <translation>Eine Aktualisierung läuft. Wird jetzt geschlossen, bleibt der RX4 in seinem Bootloader; führen Sie die Aktualisierung erneut aus, um sie abzuschließen. Trotzdem schließen?</translation>
    </message>
    <message>
        <source>Upgrade every board that connects</source>
        <translation>Jede neue Platine aktualisieren</translation>
    </message>
    <message>
        <source>Connect the RX4 in bootloader mode</source>
        <translation>RX4 im Bootloader-Modus anschließen</translation>
    </message>
    <message>
        <source>Press Loader and choose the firmware</source>
        <translation>Laden drücken und die Firmware wählen</translation>
    </message>
    <message>
        <source>Press Upgrade and wait for the result</source>
        <translation>Aktualisieren drücken und auf das Ergebnis warten</translation>
    </message>
    <message>
        <source>Korvane RX4 upgrade</source>
        <translation>Korvane-RX4-Aktualisierung</translation>
    </message>
    <message>
        <source>Loader</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>&amp;About Korvane</source>
        <translation>&amp;Über Korvane</translation>
    </message>
    <message>
        <source>About Korvane</source>
        <translation>Über Korvane</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Hex File (*.hex)</source>
        <translation>Hex-Datei (*.hex)</translation>
    </message>
    <message>
        <source>Completed in %1; waiting for the next RX4</source>
        <translation>Fertig in %1; warte auf den nächsten RX4</translation>
    </message>
    <message>
        <source>Waiting for the RX4 in its bootloader</source>
        <translation>Warte auf den RX4 im Bootloader</translation>
    </message>
    <message>
        <source>Ready: Upgrade writes the file above</source>
        <translation>Bereit: Aktualisieren schreibt die obige Datei</translation>
    </message>
    <message>
        <source>Ready: choose a file with Loader</source>
        <translation>Bereit: Datei mit Laden wählen</translation>
    </message>
    <message>
        <source>Checking the firmware on the RX4...</source>
        <translation>Prüfe die Firmware auf dem RX4 ...</translation>
    </message>
    <message>
        <source>Erasing...</source>
        <translation>Lösche ...</translation>
    </message>
    <message>
        <source>Programming %1 %, %2 left</source>
        <translation>Programmiere %1 %, noch %2</translation>
    </message>
    <message>
        <source>Programming %1 %</source>
        <translation>Programmiere %1 %</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>Überprüfe ...</translation>
    </message>
    <message>
        <source>Completed in %1</source>
        <translation>Fertig in %1</translation>
    </message>
    <message>
        <source>Hex file loading failed!</source>
        <translation>Laden der Hex-Datei fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Load hex error</source>
        <translation>Fehler beim Laden der Hex-Datei</translation>
    </message>
    <message>
        <source>Programming  failed!</source>
        <translation>Programmierung  fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Programming failed!</source>
        <translation>Programmierung fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Verification failed!</source>
        <translation>Überprüfung fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Upgrade error</source>
        <translation>Fehler bei der Aktualisierung</translation>
    </message>
    <message>
        <source>Programming completed!</source>
        <translation>Programmierung abgeschlossen!</translation>
    </message>
    <message>
        <source>Upgrade finished</source>
        <translation>Aktualisierung beendet</translation>
    </message>
    <message>
        <source>already up to date</source>
        <translation>bereits aktuell</translation>
    </message>
    <message>
        <source>Upgrade progress</source>
        <translation>Fortschritt der Aktualisierung</translation>
    </message>
    <message>
        <source>Device status</source>
        <translation>Gerätestatus</translation>
    </message>
    <message>
        <source>Loaded firmware file</source>
        <translation>Geladene Firmware-Datei</translation>
    </message>
    <message>
        <source>Upgrade phase</source>
        <translation>Phase der Aktualisierung</translation>
    </message>
    <message>
        <source>Boards upgraded</source>
        <translation>Aktualisierte Platinen</translation>
    </message>
    <message>
        <source>Choose the firmware file; a file dropped on the window loads the same way</source>
        <translation>Firmware-Datei wählen; eine auf das Fenster gezogene Datei wird ebenso geladen</translation>
    </message>
    <message>
        <source>Write the loaded firmware to the RX4</source>
        <translation>Die geladene Firmware auf den RX4 schreiben</translation>
    </message>
    <message>
        <source>Load the firmware chosen last time?

%1
chosen %2</source>
        <translation>Die zuletzt gewählte Firmware laden?

%1
gewählt %2</translation>
    </message>
    <message>
        <source>The firmware chosen last time has changed since:

%1
chosen %2, changed %3

Load it anyway?</source>
        <translation>Die zuletzt gewählte Firmware wurde seitdem geändert:

%1
gewählt %2, geändert %3

Trotzdem laden?</translation>
    </message>
    <message>
        <source>%1 boards failed; the last: %2</source>
        <translation>%1 Platinen fehlgeschlagen; die letzte: %2</translation>
    </message>
    <message>
        <source>Board failed: %1</source>
        <translation>Platine fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>The next board waits until the failure is acknowledged</source>
        <translation>Die nächste Platine wartet, bis der Fehler bestätigt ist</translation>
    </message>
    <message>
        <source>Board failure</source>
        <translation>Fehler der Platine</translation>
    </message>
    <message>
        <source>Copy details</source>
        <translation>Details kopieren</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>Ergebnis und Support-Protokoll in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Save log...</source>
        <translation>Protokoll speichern ...</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>Support-Protokoll in einer Datei speichern</translation>
    </message>
</context>
</TS>
