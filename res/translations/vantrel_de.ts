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
        <source>the device was disconnected before the upgrade began</source>
        <translation>das Gerät wurde getrennt, bevor die Aktualisierung begann</translation>
    </message>
    <message>
        <source>the device was disconnected during the check</source>
        <translation>das Gerät wurde während der Prüfung getrennt</translation>
    </message>
    <message>
        <source>the device was disconnected during the erase</source>
        <translation>das Gerät wurde während des Löschens getrennt</translation>
    </message>
    <message>
        <source>the device was disconnected while programming</source>
        <translation>das Gerät wurde während des Programmierens getrennt</translation>
    </message>
    <message>
        <source>the device was disconnected during the verify</source>
        <translation>das Gerät wurde während der Überprüfung getrennt</translation>
    </message>
    <message>
        <source>the device was disconnected while starting the firmware</source>
        <translation>das Gerät wurde beim Starten der Firmware getrennt</translation>
    </message>
    <message>
        <source>interrupted before the upgrade began</source>
        <translation>abgebrochen, bevor die Aktualisierung begann</translation>
    </message>
    <message>
        <source>interrupted during the check: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>während der Prüfung abgebrochen: Der RX4 bleibt in seinem Bootloader; führen Sie die Aktualisierung erneut aus, um sie abzuschließen</translation>
    </message>
    <message>
        <source>interrupted during the erase: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>während des Löschens abgebrochen: Der RX4 bleibt in seinem Bootloader; führen Sie die Aktualisierung erneut aus, um sie abzuschließen</translation>
    </message>
    <message>
        <source>interrupted while programming: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>während des Programmierens abgebrochen: Der RX4 bleibt in seinem Bootloader; führen Sie die Aktualisierung erneut aus, um sie abzuschließen</translation>
    </message>
    <message>
        <source>interrupted during the verify: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>während der Überprüfung abgebrochen: Der RX4 bleibt in seinem Bootloader; führen Sie die Aktualisierung erneut aus, um sie abzuschließen</translation>
    </message>
    <message>
        <source>interrupted while starting the firmware: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>beim Starten der Firmware abgebrochen: Der RX4 bleibt in seinem Bootloader; führen Sie die Aktualisierung erneut aus, um sie abzuschließen</translation>
    </message>
    <message>
        <source>Stopped while checking, after %1</source>
        <translation>Beim Prüfen abgebrochen, nach %1</translation>
    </message>
    <message>
        <source>Stopped while erasing, after %1</source>
        <translation>Beim Löschen abgebrochen, nach %1</translation>
    </message>
    <message>
        <source>Stopped while starting the firmware</source>
        <translation>Beim Starten der Firmware abgebrochen</translation>
    </message>
    <message>
        <source>Stopped while connecting, after %1</source>
        <translation>Beim Verbinden abgebrochen, nach %1</translation>
    </message>
    <message>
        <source>the run request could not be sent, so the board stays in its bootloader</source>
        <translation>die Startanfrage konnte nicht gesendet werden, daher bleibt die Platine in ihrem Bootloader</translation>
    </message>
    <message>
        <source>the device&apos;s CRC is %1, the file&apos;s %2</source>
        <translation>der CRC des Geräts ist %1, der der Datei %2</translation>
    </message>
    <message>
        <source>the device answered the %1 request with code %2</source>
        <translation>das Gerät hat die Anfrage „%1“ mit dem Code %2 beantwortet</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1; the device answered too late (it took %2 to answer the query)</source>
        <translation>das Programmieren stockt: keine Antwort innerhalb von %1; das Gerät antwortete zu spät (es brauchte %2, um die Abfrage zu beantworten)</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1</source>
        <translation>das Programmieren stockt: keine Antwort innerhalb von %1</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2; the device answered too late (it took %3 to answer the query)</source>
        <translation>keine Antwort auf die Anfrage „%1“ innerhalb von %2; das Gerät antwortete zu spät (es brauchte %3, um die Abfrage zu beantworten)</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2</source>
        <translation>keine Antwort auf die Anfrage „%1“ innerhalb von %2</translation>
    </message>
    <message>
        <source>%1: not accessible</source>
        <translation>%1: kein Zugriff</translation>
    </message>
    <message>
        <source>%1: no such socket</source>
        <translation>%1: kein solcher Socket</translation>
    </message>
    <message>
        <source>no bootloader device answered within %1 (%2)</source>
        <translation>kein Bootloader-Gerät hat innerhalb von %1 geantwortet (%2)</translation>
    </message>
    <message>
        <source>%1 is present but not answering: 1 query in %2 went unanswered</source>
        <translation>%1 ist vorhanden, antwortet aber nicht: 1 Abfrage in %2 blieb unbeantwortet</translation>
    </message>
    <message>
        <source>%1 is present but not answering: %2 queries in %3 went unanswered</source>
        <translation>%1 ist vorhanden, antwortet aber nicht: %2 Abfragen in %3 blieben unbeantwortet</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (1 query sent)</source>
        <translation>%1 war vorhanden, verschwand aber vor einer Antwort (1 Abfrage gesendet)</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (%2 queries sent)</source>
        <translation>%1 war vorhanden, verschwand aber vor einer Antwort (%2 Abfragen gesendet)</translation>
    </message>
    <message>
        <source>%1: no data for program flash, so nothing could be verified</source>
        <translation>%1: keine Daten für den Programmspeicher, daher konnte nichts überprüft werden</translation>
    </message>
    <message>
        <source>install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it comes with &apos;cmake --install&apos;), run &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos;, then replug the device</source>
        <translation>installieren Sie die udev-Regel 70-korvane-rx4.rules nach /etc/udev/rules.d (sie kommt mit &apos;cmake --install&apos;), führen Sie &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos; aus und stecken Sie das Gerät dann neu an</translation>
    </message>
    <message>
        <source>unplug the RX4 and plug it in again to start its firmware</source>
        <translation>ziehen Sie den RX4 ab und stecken Sie ihn wieder an, um seine Firmware zu starten</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again; add --trace to see the frames</source>
        <translation>das Gerät bleibt in seinem Bootloader: Führen Sie die Aktualisierung erneut aus; mit --trace sehen Sie die Frames</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again</source>
        <translation>das Gerät bleibt in seinem Bootloader: Führen Sie die Aktualisierung erneut aus</translation>
    </message>
    <message>
        <source>reconnect the device and run the upgrade again</source>
        <translation>schließen Sie das Gerät wieder an und führen Sie die Aktualisierung erneut aus</translation>
    </message>
    <message>
        <source>start a simulated device there with &apos;vantrel simulate --listen %1&apos;, or check the path</source>
        <translation>starten Sie dort ein simuliertes Gerät mit &apos;vantrel simulate --listen %1&apos; oder prüfen Sie den Pfad</translation>
    </message>
    <message>
        <source>plug the Korvane RX4 in while it is in its bootloader, or wait longer with --wait SECONDS</source>
        <translation>stecken Sie den Korvane RX4 an, während er in seinem Bootloader ist, oder warten Sie mit --wait SEKUNDEN länger</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader; add --trace to see the frames</source>
        <translation>prüfen Sie, ob das Startwort das des Geräts ist (--start-word, VANTREL_START_WORD), oder ziehen Sie den RX4 ab und stecken Sie ihn im Bootloader wieder an; mit --trace sehen Sie die Frames</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader</source>
        <translation>prüfen Sie, ob das Startwort das des Geräts ist (--start-word, VANTREL_START_WORD), oder ziehen Sie den RX4 ab und stecken Sie ihn im Bootloader wieder an</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3</source>
        <translation>%1 Bytes (%2 Datensätze) in %3 programmiert</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3, %4</source>
        <translation>%1 Bytes (%2 Datensätze) in %3 programmiert, %4</translation>
    </message>
    <message>
        <source>Checked in %1: nothing erased or programmed</source>
        <translation>In %1 geprüft: nichts gelöscht oder programmiert</translation>
    </message>
    <message>
        <source>Stopped while programming at %1 %</source>
        <translation>Beim Programmieren bei %1 % abgebrochen</translation>
    </message>
    <message>
        <source>Programmed %1 of %2 bytes (%3 of %4 records) in %5</source>
        <translation>%1 von %2 Bytes (%3 von %4 Datensätzen) in %5 programmiert</translation>
    </message>
    <message>
        <source>CRC %1 verified over %2</source>
        <translation>CRC %1 über %2 überprüft</translation>
    </message>
    <message>
        <source>%1 bytes outside program flash (boot, configuration) are not covered</source>
        <translation>%1 Bytes außerhalb des Programmspeichers (Boot, Konfiguration) sind nicht abgedeckt</translation>
    </message>
    <message>
        <source>CRC over %1: the device&apos;s %2, the file&apos;s %3</source>
        <translation>CRC über %1: Gerät %2, Datei %3</translation>
    </message>
    <message>
        <source>Unsigned: no trusted key is configured</source>
        <translation>Unsigniert: Kein vertrauenswürdiger Schlüssel ist eingerichtet</translation>
    </message>
    <message>
        <source>Signed by key %1</source>
        <translation>Signiert mit dem Schlüssel %1</translation>
    </message>
    <message>
        <source>Signed by key %1 (%2)</source>
        <translation>Signiert mit dem Schlüssel %1 (%2)</translation>
    </message>
    <message>
        <source>%1: the file is a plain Intel HEX text, not an enciphered firmware file.</source>
        <translation>%1: Die Datei ist ein einfacher Intel-HEX-Text, keine verschlüsselte Firmware-Datei.</translation>
    </message>
    <message>
        <source>Encipher it first: vantrel encrypt %1 -o FIRMWARE.hex</source>
        <translation>Verschlüsseln Sie sie zuerst: vantrel encrypt %1 -o FIRMWARE.hex</translation>
    </message>
    <message>
        <source>Is the file enciphered with these settings? The seed and the start word come from --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD or the config file.</source>
        <translation>Ist die Datei mit diesen Einstellungen verschlüsselt? Startwert und Startwort kommen aus --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD oder der Konfigurationsdatei.</translation>
    </message>
    <message>
        <source>RX4 firmware upgrade</source>
        <translation>RX4-Firmware-Aktualisierung</translation>
    </message>
    <message>
        <source>RX4 BOOTLOADER</source>
        <translation>RX4-BOOTLOADER</translation>
    </message>
    <message>
        <source>USB bootloader 04D8:003C</source>
        <translation>USB-Bootloader 04D8:003C</translation>
    </message>
    <message>
        <source>Upgrade tool 1.0</source>
        <translation>Aktualisierungsprogramm 1.0</translation>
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
        <source>Save log…</source>
        <translation>Protokoll speichern …</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>Support-Protokoll in einer Datei speichern</translation>
    </message>
</context>
</TS>
