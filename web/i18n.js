// The page in the user's language: German, French, Spanish or Simplified Chinese, the
// first of navigator.languages that has a catalogue (as the dialogs choose theirs), and
// English, the system's own words, otherwise. The catalogues' keys are the English texts;
// the texts the page shares with the dialogs are translated as their Qt catalogues
// translate them. %1, %2 ... stand for what is filled in, in an element for its child
// elements, which keep their own text.
'use strict';

(function (root) {
  const kCatalogues = {
    de: {
      "Vantrel: Korvane RX4 firmware upgrade": "Vantrel: Firmware-Aktualisierung für den Korvane RX4",
      "RX4 firmware upgrade": "RX4-Firmware-Aktualisierung",
      "Connect the RX4 in bootloader mode": "RX4 im Bootloader-Modus anschließen",
      "Press Loader and choose the firmware": "Laden drücken und die Firmware wählen",
      "Press Upgrade and wait for the result": "Aktualisieren drücken und auf das Ergebnis warten",
      "This browser cannot reach USB devices": "Dieser Browser erreicht keine USB-Geräte",
      "The page talks to the RX4 through WebHID, which Chrome and Edge (version 89 or later) offer on Windows, macOS, Linux and ChromeOS. Firefox and Safari do not. The page must also come from %1 or from %2 (as %3 serves it).": "Die Seite spricht über WebHID mit dem RX4, das Chrome und Edge (ab Version 89) unter Windows, macOS, Linux und ChromeOS bieten. Firefox und Safari bieten es nicht. Die Seite muss außerdem über %1 oder von %2 kommen (wie %3 sie bereitstellt).",
      "Without such a browser, use the Vantrel desktop tools (%1, %2) on Linux and Windows.": "Ohne einen solchen Browser verwenden Sie die Vantrel-Programme für den Desktop (%1, %2) unter Linux und Windows.",
      "The RX4 is there, but the browser may not open it": "Der RX4 ist da, aber der Browser darf ihn nicht öffnen",
      "Another program or tab may have it open: close the Vantrel dialog or the other tab with this page, unplug and replug the RX4 and press Connect again.": "Vielleicht hat ein anderes Programm oder ein anderer Tab ihn geöffnet: Schließen Sie den Vantrel-Dialog oder den anderen Tab mit dieser Seite, ziehen Sie den RX4 ab, stecken Sie ihn wieder an und drücken Sie erneut Verbinden.",
      "On Linux the browser also needs permission for the RX4: installing the Vantrel package on this computer gives it (ask whoever looks after the computer). Then unplug and replug the RX4 and press Connect again.": "Unter Linux braucht der Browser außerdem die Berechtigung für den RX4: Das Vantrel-Paket gibt sie, wenn es auf diesem Computer installiert wird (fragen Sie, wer den Computer betreut). Ziehen Sie den RX4 dann ab, stecken Sie ihn wieder an und drücken Sie erneut Verbinden.",
      "RX4 BOOTLOADER": "RX4-BOOTLOADER",
      "Connect": "Verbinden",
      "Loader": "Laden",
      "Upgrade": "Aktualisieren",
      "Choose the RX4 in the browser's prompt": "Den RX4 in der Abfrage des Browsers wählen",
      "Choose the firmware file and its signature; files dropped on the page load the same way": "Firmware-Datei und ihre Signatur wählen; auf die Seite gezogene Dateien werden ebenso geladen",
      "Write the loaded firmware to the RX4": "Die geladene Firmware auf den RX4 schreiben",
      "File": "Datei",
      "Size": "Größe",
      "Window": "Adressfenster",
      "Signature": "Signatur",
      "Advanced": "Erweitert",
      "For firmware files made with other cipher settings. The values are never shown again, and kept on this computer only when you ask.": "Für Firmware-Dateien, die mit anderen Verschlüsselungseinstellungen erstellt wurden. Die Werte werden nie wieder angezeigt und nur auf Wunsch auf diesem Computer gespeichert.",
      "Seed": "Startwert",
      "Start word": "Startwort",
      "Remember on this computer": "Auf diesem Computer merken",
      "Use these settings": "Diese Einstellungen verwenden",
      "Back to the defaults": "Zurück zu den Standardwerten",
      "Trusted keys": "Vertrauenswürdige Schlüssel",
      "With a key here, only firmware signed by one of these minisign public keys loads: choose or drop the file together with its .minisig. Paste each key's .pub file or its base64 line. The keys are kept in this browser.": "Steht hier ein Schlüssel, wird nur Firmware geladen, die mit einem dieser öffentlichen minisign-Schlüssel signiert ist: Wählen oder ziehen Sie die Datei zusammen mit ihrer .minisig. Fügen Sie für jeden Schlüssel seine .pub-Datei oder deren Base64-Zeile ein. Die Schlüssel werden in diesem Browser gespeichert.",
      "Public keys": "Öffentliche Schlüssel",
      "Trust these keys": "Diesen Schlüsseln vertrauen",
      "Trust no key": "Keinem Schlüssel vertrauen",
      "Drop the firmware file and its .minisig": "Firmware-Datei und ihre .minisig hier ablegen",
      "USB bootloader 04D8:003C": "USB-Bootloader 04D8:003C",
      "Upgrade tool 1.0": "Aktualisierungsprogramm 1.0",
      "RX4 bootloader": "RX4-Bootloader",
      "Device status": "Gerätestatus",
      "Firmware file and its signature": "Firmware-Datei und ihre Signatur",
      "Notes": "Hinweise",
      "Loaded firmware file": "Geladene Firmware-Datei",
      "Upgrade phase": "Phase der Aktualisierung",
      "Upgrade progress": "Fortschritt der Aktualisierung",
      "Upgrade figures": "Zahlen der Aktualisierung",
      "default": "Standard",
      "Cipher settings in use": "Verwendete Verschlüsselungseinstellungen",
      "Trusted keys in use": "Verwendete vertrauenswürdige Schlüssel",
      "The page loads enciphered firmware files only: press Loader and choose the enciphered file made from this text.": "Die Seite lädt nur verschlüsselte Firmware-Dateien: Drücken Sie Laden und wählen Sie die aus diesem Text erstellte verschlüsselte Datei.",
      "Only signed firmware loads here: choose the file together with its signature %1 (select both in the chooser, or drop both on the page).": "Hier wird nur signierte Firmware geladen: Wählen Sie die Datei zusammen mit ihrer Signatur %1 (beide in der Dateiauswahl markieren oder beide auf die Seite ziehen).",
      "Choose a file signed by a trusted key, or add the signer's public key under Advanced.": "Wählen Sie eine mit einem vertrauenswürdigen Schlüssel signierte Datei, oder fügen Sie den öffentlichen Schlüssel des Unterzeichners unter Erweitert hinzu.",
      "This is not the file that was signed: get it again from its maker.": "Das ist nicht die Datei, die signiert wurde: Holen Sie sie erneut von ihrem Hersteller.",
      "Choose the file with the signature file its maker published with it.": "Wählen Sie die Datei mit der Signaturdatei, die ihr Hersteller mit ihr veröffentlicht hat.",
      "Is the file enciphered with other settings? Enter its seed and start word under Advanced, press \"Use these settings\" and choose the file again, or choose another file.": "Ist die Datei mit anderen Einstellungen verschlüsselt? Geben Sie ihren Startwert und ihr Startwort unter Erweitert ein, drücken Sie „Diese Einstellungen verwenden“ und wählen Sie die Datei erneut, oder wählen Sie eine andere Datei.",
      "Press Loader and choose another firmware file.": "Drücken Sie Laden und wählen Sie eine andere Firmware-Datei.",
      "Waiting for the RX4": "Warte auf den RX4",
      "Connected": "Verbunden",
      "Erasing": "Löschen",
      "Programming": "Programmieren",
      "Verifying": "Überprüfen",
      "Finished": "Fertig",
      "About %1 s left": "Noch etwa %1 s",
      "%1 bytes": "%1 Bytes",
      "Plug it in again in its bootloader (press Connect if the page does not show \"%1\") and press Upgrade.": "Stecken Sie ihn im Bootloader wieder an (drücken Sie Verbinden, falls die Seite nicht „%1“ zeigt) und drücken Sie Aktualisieren.",
      "The RX4 stays in its bootloader: press Upgrade to start again.": "Der RX4 bleibt in seinem Bootloader: Drücken Sie Aktualisieren, um neu zu beginnen.",
      "Unplug the RX4, plug it in again in its bootloader and press Connect if the page does not show \"%1\".": "Ziehen Sie den RX4 ab, stecken Sie ihn im Bootloader wieder an und drücken Sie Verbinden, falls die Seite nicht „%1“ zeigt.",
      "The RX4 could not be opened": "Der RX4 konnte nicht geöffnet werden",
      "The browser did not offer its device prompt. Press Connect again.": "Der Browser hat seine Geräteabfrage nicht angezeigt. Drücken Sie erneut Verbinden.",
      "No device chosen. Press Connect and allow the RX4 in the browser's prompt; it is listed there while it is plugged in and in its bootloader.": "Kein Gerät gewählt. Drücken Sie Verbinden und erlauben Sie den RX4 in der Abfrage des Browsers; er steht dort, solange er angesteckt und in seinem Bootloader ist.",
      "Choose one firmware file, with its .minisig when it is signed; nothing was loaded.": "Wählen Sie eine Firmware-Datei, mit ihrer .minisig, wenn sie signiert ist; nichts wurde geladen.",
      "the browser could not read the file": "der Browser konnte die Datei nicht lesen",
      "this browser cannot check signatures: its WebCrypto has no Ed25519 (Chrome and Edge have it from version 137)": "dieser Browser kann keine Signaturen prüfen: Sein WebCrypto kennt kein Ed25519 (Chrome und Edge kennen es ab Version 137)",
      "the page has no room to keep the file": "die Seite hat keinen Platz, die Datei zu halten",
      "Press Loader and choose the file again.": "Drücken Sie Laden und wählen Sie die Datei erneut.",
      "No file chosen; %1 stays loaded.": "Keine Datei gewählt; %1 bleibt geladen.",
      "No file chosen; no firmware file is loaded.": "Keine Datei gewählt; keine Firmware-Datei ist geladen.",
      "The seed is a number from 0 to 255 and the start word one from 0 to 0xFFFFFFFF, in decimal or 0x hex.": "Der Startwert ist eine Zahl von 0 bis 255 und das Startwort eine von 0 bis 0xFFFFFFFF, dezimal oder hexadezimal mit 0x.",
      "Not during an upgrade.": "Nicht während einer Aktualisierung.",
      "Your settings are in use and kept on this computer.": "Ihre Einstellungen sind in Gebrauch und auf diesem Computer gespeichert.",
      "Your settings are in use until the page closes.": "Ihre Einstellungen sind in Gebrauch, bis die Seite geschlossen wird.",
      "The default settings are in use.": "Die Standardeinstellungen sind in Gebrauch.",
      "Not a minisign public key: %1. The keys before stay in use.": "Kein öffentlicher minisign-Schlüssel: %1. Die bisherigen Schlüssel bleiben in Gebrauch.",
      "Only firmware signed by one of these keys loads:": "Nur mit einem dieser Schlüssel signierte Firmware wird geladen:",
      "No trusted key: firmware loads without a signature check.": "Kein vertrauenswürdiger Schlüssel: Firmware wird ohne Signaturprüfung geladen.",
      "A file can be dropped once Loader is offered: connect the RX4 first.": "Eine Datei kann abgelegt werden, sobald Laden angeboten wird: Verbinden Sie zuerst den RX4.",
      "WebHID is not available": "WebHID ist nicht verfügbar",
      "Settings kept on this computer are in use.": "Auf diesem Computer gespeicherte Einstellungen sind in Gebrauch.",
      "The upgrade is still running. Leave the page and stop it?": "Die Aktualisierung läuft noch. Seite verlassen und sie abbrechen?",
      "Disconnected": "Getrennt",
      "Hex file loading failed!": "Laden der Hex-Datei fehlgeschlagen!",
      "Load hex error": "Fehler beim Laden der Hex-Datei",
      "Programming  failed!": "Programmierung  fehlgeschlagen!",
      "Programming failed!": "Programmierung fehlgeschlagen!",
      "Verification failed!": "Überprüfung fehlgeschlagen!",
      "Upgrade error": "Fehler bei der Aktualisierung",
      "Programming completed!": "Programmierung abgeschlossen!",
      "Upgrade finished": "Aktualisierung beendet",
      "already up to date": "bereits aktuell",
      "Stopped while erasing": "Beim Löschen abgebrochen",
      "Stopped while programming": "Beim Programmieren abgebrochen",
      "Stopped while verifying": "Beim Überprüfen abgebrochen",
      "Stopped while starting": "Beim Starten abgebrochen",
    },
    fr: {
      "Vantrel: Korvane RX4 firmware upgrade": "Vantrel : mise à jour du firmware du Korvane RX4",
      "RX4 firmware upgrade": "Mise à jour du firmware du RX4",
      "Connect the RX4 in bootloader mode": "Connectez le RX4 en mode bootloader",
      "Press Loader and choose the firmware": "Appuyez sur Charger et choisissez le firmware",
      "Press Upgrade and wait for the result": "Appuyez sur Mettre à jour et attendez le résultat",
      "This browser cannot reach USB devices": "Ce navigateur n’a pas accès aux périphériques USB",
      "The page talks to the RX4 through WebHID, which Chrome and Edge (version 89 or later) offer on Windows, macOS, Linux and ChromeOS. Firefox and Safari do not. The page must also come from %1 or from %2 (as %3 serves it).": "La page communique avec le RX4 par WebHID, que Chrome et Edge (version 89 ou ultérieure) proposent sous Windows, macOS, Linux et ChromeOS. Firefox et Safari ne le proposent pas. La page doit aussi provenir de %1 ou de %2 (comme %3 la sert).",
      "Without such a browser, use the Vantrel desktop tools (%1, %2) on Linux and Windows.": "Sans un tel navigateur, utilisez les outils de bureau Vantrel (%1, %2) sous Linux et Windows.",
      "The RX4 is there, but the browser may not open it": "Le RX4 est présent, mais le navigateur ne peut pas l’ouvrir",
      "Another program or tab may have it open: close the Vantrel dialog or the other tab with this page, unplug and replug the RX4 and press Connect again.": "Un autre programme ou onglet l’a peut-être ouvert : fermez la fenêtre Vantrel ou l’autre onglet avec cette page, débranchez puis rebranchez le RX4 et appuyez de nouveau sur Connecter.",
      "On Linux the browser also needs permission for the RX4: installing the Vantrel package on this computer gives it (ask whoever looks after the computer). Then unplug and replug the RX4 and press Connect again.": "Sous Linux, le navigateur a aussi besoin d’une autorisation pour le RX4 : l’installation du paquet Vantrel sur cet ordinateur la lui donne (demandez à la personne qui s’occupe de l’ordinateur). Débranchez ensuite puis rebranchez le RX4 et appuyez de nouveau sur Connecter.",
      "RX4 BOOTLOADER": "BOOTLOADER DU RX4",
      "Connect": "Connecter",
      "Loader": "Charger",
      "Upgrade": "Mettre à jour",
      "Choose the RX4 in the browser's prompt": "Choisir le RX4 dans la demande du navigateur",
      "Choose the firmware file and its signature; files dropped on the page load the same way": "Choisir le fichier de firmware et sa signature ; des fichiers déposés sur la page se chargent de la même façon",
      "Write the loaded firmware to the RX4": "Écrire le firmware chargé sur le RX4",
      "File": "Fichier",
      "Size": "Taille",
      "Window": "Fenêtre d’adresses",
      "Signature": "Signature",
      "Advanced": "Avancé",
      "For firmware files made with other cipher settings. The values are never shown again, and kept on this computer only when you ask.": "Pour les fichiers de firmware créés avec d’autres réglages de chiffrement. Les valeurs ne sont plus jamais affichées, et ne sont conservées sur cet ordinateur que si vous le demandez.",
      "Seed": "Graine",
      "Start word": "Mot de départ",
      "Remember on this computer": "Mémoriser sur cet ordinateur",
      "Use these settings": "Utiliser ces réglages",
      "Back to the defaults": "Revenir aux valeurs par défaut",
      "Trusted keys": "Clés de confiance",
      "With a key here, only firmware signed by one of these minisign public keys loads: choose or drop the file together with its .minisig. Paste each key's .pub file or its base64 line. The keys are kept in this browser.": "Avec une clé ici, seul un firmware signé par l’une de ces clés publiques minisign se charge : choisissez ou déposez le fichier avec son .minisig. Collez le fichier .pub de chaque clé ou sa ligne base64. Les clés sont conservées dans ce navigateur.",
      "Public keys": "Clés publiques",
      "Trust these keys": "Faire confiance à ces clés",
      "Trust no key": "Ne faire confiance à aucune clé",
      "Drop the firmware file and its .minisig": "Déposez le fichier de firmware et son .minisig",
      "USB bootloader 04D8:003C": "Bootloader USB 04D8:003C",
      "Upgrade tool 1.0": "Outil de mise à jour 1.0",
      "RX4 bootloader": "Bootloader du RX4",
      "Device status": "État de l’appareil",
      "Firmware file and its signature": "Fichier de firmware et sa signature",
      "Notes": "Remarques",
      "Loaded firmware file": "Fichier de firmware chargé",
      "Upgrade phase": "Phase de la mise à jour",
      "Upgrade progress": "Progression de la mise à jour",
      "Upgrade figures": "Chiffres de la mise à jour",
      "default": "par défaut",
      "Cipher settings in use": "Réglages de chiffrement utilisés",
      "Trusted keys in use": "Clés de confiance utilisées",
      "The page loads enciphered firmware files only: press Loader and choose the enciphered file made from this text.": "La page ne charge que des fichiers de firmware chiffrés : appuyez sur Charger et choisissez le fichier chiffré créé à partir de ce texte.",
      "Only signed firmware loads here: choose the file together with its signature %1 (select both in the chooser, or drop both on the page).": "Seul un firmware signé se charge ici : choisissez le fichier avec sa signature %1 (sélectionnez les deux dans le sélecteur, ou déposez les deux sur la page).",
      "Choose a file signed by a trusted key, or add the signer's public key under Advanced.": "Choisissez un fichier signé par une clé de confiance, ou ajoutez la clé publique du signataire sous Avancé.",
      "This is not the file that was signed: get it again from its maker.": "Ce n’est pas le fichier qui a été signé : récupérez-le de nouveau auprès de son auteur.",
      "Choose the file with the signature file its maker published with it.": "Choisissez le fichier avec le fichier de signature que son auteur a publié avec lui.",
      "Is the file enciphered with other settings? Enter its seed and start word under Advanced, press \"Use these settings\" and choose the file again, or choose another file.": "Le fichier est-il chiffré avec d’autres réglages ? Saisissez sa graine et son mot de départ sous Avancé, appuyez sur « Utiliser ces réglages » et choisissez de nouveau le fichier, ou choisissez-en un autre.",
      "Press Loader and choose another firmware file.": "Appuyez sur Charger et choisissez un autre fichier de firmware.",
      "Waiting for the RX4": "En attente du RX4",
      "Connected": "Connecté",
      "Erasing": "Effacement",
      "Programming": "Programmation",
      "Verifying": "Vérification",
      "Finished": "Terminé",
      "About %1 s left": "Environ %1 s restantes",
      "%1 bytes": "%1 octets",
      "Plug it in again in its bootloader (press Connect if the page does not show \"%1\") and press Upgrade.": "Rebranchez-le en mode bootloader (appuyez sur Connecter si la page n’affiche pas « %1 ») et appuyez sur Mettre à jour.",
      "The RX4 stays in its bootloader: press Upgrade to start again.": "Le RX4 reste dans son bootloader : appuyez sur Mettre à jour pour recommencer.",
      "Unplug the RX4, plug it in again in its bootloader and press Connect if the page does not show \"%1\".": "Débranchez le RX4, rebranchez-le en mode bootloader et appuyez sur Connecter si la page n’affiche pas « %1 ».",
      "The RX4 could not be opened": "Impossible d’ouvrir le RX4",
      "The browser did not offer its device prompt. Press Connect again.": "Le navigateur n’a pas affiché sa demande de périphérique. Appuyez de nouveau sur Connecter.",
      "No device chosen. Press Connect and allow the RX4 in the browser's prompt; it is listed there while it is plugged in and in its bootloader.": "Aucun périphérique choisi. Appuyez sur Connecter et autorisez le RX4 dans la demande du navigateur ; il y figure tant qu’il est branché et dans son bootloader.",
      "Choose one firmware file, with its .minisig when it is signed; nothing was loaded.": "Choisissez un seul fichier de firmware, avec son .minisig s’il est signé ; rien n’a été chargé.",
      "the browser could not read the file": "le navigateur n’a pas pu lire le fichier",
      "this browser cannot check signatures: its WebCrypto has no Ed25519 (Chrome and Edge have it from version 137)": "ce navigateur ne peut pas vérifier les signatures : son WebCrypto ne connaît pas Ed25519 (Chrome et Edge le connaissent depuis la version 137)",
      "the page has no room to keep the file": "la page n’a pas la place de garder le fichier",
      "Press Loader and choose the file again.": "Appuyez sur Charger et choisissez de nouveau le fichier.",
      "No file chosen; %1 stays loaded.": "Aucun fichier choisi ; %1 reste chargé.",
      "No file chosen; no firmware file is loaded.": "Aucun fichier choisi ; aucun fichier de firmware n’est chargé.",
      "The seed is a number from 0 to 255 and the start word one from 0 to 0xFFFFFFFF, in decimal or 0x hex.": "La graine est un nombre de 0 à 255 et le mot de départ un nombre de 0 à 0xFFFFFFFF, en décimal ou en hexadécimal 0x.",
      "Not during an upgrade.": "Pas pendant une mise à jour.",
      "Your settings are in use and kept on this computer.": "Vos réglages sont utilisés et conservés sur cet ordinateur.",
      "Your settings are in use until the page closes.": "Vos réglages sont utilisés jusqu’à la fermeture de la page.",
      "The default settings are in use.": "Les réglages par défaut sont utilisés.",
      "Not a minisign public key: %1. The keys before stay in use.": "Ce n’est pas une clé publique minisign : %1. Les clés précédentes restent utilisées.",
      "Only firmware signed by one of these keys loads:": "Seul un firmware signé par l’une de ces clés se charge :",
      "No trusted key: firmware loads without a signature check.": "Aucune clé de confiance : le firmware se charge sans vérification de signature.",
      "A file can be dropped once Loader is offered: connect the RX4 first.": "Un fichier peut être déposé dès que Charger est proposé : connectez d’abord le RX4.",
      "WebHID is not available": "WebHID n’est pas disponible",
      "Settings kept on this computer are in use.": "Les réglages conservés sur cet ordinateur sont utilisés.",
      "The upgrade is still running. Leave the page and stop it?": "La mise à jour est toujours en cours. Quitter la page et l’arrêter ?",
      "Disconnected": "Déconnecté",
      "Hex file loading failed!": "Échec du chargement du fichier hex !",
      "Load hex error": "Erreur de chargement hex",
      "Programming  failed!": "Échec de la  programmation !",
      "Programming failed!": "Échec de la programmation !",
      "Verification failed!": "Échec de la vérification !",
      "Upgrade error": "Erreur de mise à jour",
      "Programming completed!": "Programmation terminée !",
      "Upgrade finished": "Mise à jour terminée",
      "already up to date": "déjà à jour",
      "Stopped while erasing": "Arrêté pendant l’effacement",
      "Stopped while programming": "Arrêté pendant la programmation",
      "Stopped while verifying": "Arrêté pendant la vérification",
      "Stopped while starting": "Arrêté au démarrage",
    },
    es: {
      "Vantrel: Korvane RX4 firmware upgrade": "Vantrel: actualización del firmware del Korvane RX4",
      "RX4 firmware upgrade": "Actualización del firmware del RX4",
      "Connect the RX4 in bootloader mode": "Conecte el RX4 en modo bootloader",
      "Press Loader and choose the firmware": "Pulse Cargar y elija el firmware",
      "Press Upgrade and wait for the result": "Pulse Actualizar y espere el resultado",
      "This browser cannot reach USB devices": "Este navegador no puede acceder a dispositivos USB",
      "The page talks to the RX4 through WebHID, which Chrome and Edge (version 89 or later) offer on Windows, macOS, Linux and ChromeOS. Firefox and Safari do not. The page must also come from %1 or from %2 (as %3 serves it).": "La página se comunica con el RX4 mediante WebHID, que Chrome y Edge (versión 89 o posterior) ofrecen en Windows, macOS, Linux y ChromeOS. Firefox y Safari no lo ofrecen. Además, la página debe venir de %1 o de %2 (como la sirve %3).",
      "Without such a browser, use the Vantrel desktop tools (%1, %2) on Linux and Windows.": "Sin un navegador así, use las herramientas de escritorio de Vantrel (%1, %2) en Linux y Windows.",
      "The RX4 is there, but the browser may not open it": "El RX4 está presente, pero el navegador no puede abrirlo",
      "Another program or tab may have it open: close the Vantrel dialog or the other tab with this page, unplug and replug the RX4 and press Connect again.": "Puede que otro programa u otra pestaña lo tenga abierto: cierre el diálogo de Vantrel o la otra pestaña con esta página, desconecte y vuelva a conectar el RX4 y pulse Conectar de nuevo.",
      "On Linux the browser also needs permission for the RX4: installing the Vantrel package on this computer gives it (ask whoever looks after the computer). Then unplug and replug the RX4 and press Connect again.": "En Linux, el navegador también necesita permiso para el RX4: instalar el paquete de Vantrel en este equipo se lo da (pregunte a quien administre el equipo). Después desconecte y vuelva a conectar el RX4 y pulse Conectar de nuevo.",
      "RX4 BOOTLOADER": "BOOTLOADER DEL RX4",
      "Connect": "Conectar",
      "Loader": "Cargar",
      "Upgrade": "Actualizar",
      "Choose the RX4 in the browser's prompt": "Elegir el RX4 en el aviso del navegador",
      "Choose the firmware file and its signature; files dropped on the page load the same way": "Elegir el archivo de firmware y su firma; los archivos soltados sobre la página se cargan igual",
      "Write the loaded firmware to the RX4": "Escribir el firmware cargado en el RX4",
      "File": "Archivo",
      "Size": "Tamaño",
      "Window": "Ventana de direcciones",
      "Signature": "Firma",
      "Advanced": "Avanzado",
      "For firmware files made with other cipher settings. The values are never shown again, and kept on this computer only when you ask.": "Para archivos de firmware creados con otros ajustes de cifrado. Los valores no se vuelven a mostrar y solo se guardan en este equipo si lo pide.",
      "Seed": "Semilla",
      "Start word": "Palabra inicial",
      "Remember on this computer": "Recordar en este equipo",
      "Use these settings": "Usar estos ajustes",
      "Back to the defaults": "Volver a los valores predeterminados",
      "Trusted keys": "Claves de confianza",
      "With a key here, only firmware signed by one of these minisign public keys loads: choose or drop the file together with its .minisig. Paste each key's .pub file or its base64 line. The keys are kept in this browser.": "Con una clave aquí, solo se carga el firmware firmado por una de estas claves públicas de minisign: elija o suelte el archivo junto con su .minisig. Pegue el archivo .pub de cada clave o su línea base64. Las claves se guardan en este navegador.",
      "Public keys": "Claves públicas",
      "Trust these keys": "Confiar en estas claves",
      "Trust no key": "No confiar en ninguna clave",
      "Drop the firmware file and its .minisig": "Suelte el archivo de firmware y su .minisig",
      "USB bootloader 04D8:003C": "Bootloader USB 04D8:003C",
      "Upgrade tool 1.0": "Herramienta de actualización 1.0",
      "RX4 bootloader": "Bootloader del RX4",
      "Device status": "Estado del dispositivo",
      "Firmware file and its signature": "Archivo de firmware y su firma",
      "Notes": "Notas",
      "Loaded firmware file": "Archivo de firmware cargado",
      "Upgrade phase": "Fase de la actualización",
      "Upgrade progress": "Progreso de la actualización",
      "Upgrade figures": "Cifras de la actualización",
      "default": "predeterminado",
      "Cipher settings in use": "Ajustes de cifrado en uso",
      "Trusted keys in use": "Claves de confianza en uso",
      "The page loads enciphered firmware files only: press Loader and choose the enciphered file made from this text.": "La página solo carga archivos de firmware cifrados: pulse Cargar y elija el archivo cifrado creado a partir de este texto.",
      "Only signed firmware loads here: choose the file together with its signature %1 (select both in the chooser, or drop both on the page).": "Aquí solo se carga firmware firmado: elija el archivo junto con su firma %1 (seleccione ambos en el selector o suelte ambos sobre la página).",
      "Choose a file signed by a trusted key, or add the signer's public key under Advanced.": "Elija un archivo firmado por una clave de confianza, o añada la clave pública del firmante en Avanzado.",
      "This is not the file that was signed: get it again from its maker.": "Este no es el archivo que se firmó: vuelva a obtenerlo de su autor.",
      "Choose the file with the signature file its maker published with it.": "Elija el archivo con el archivo de firma que su autor publicó con él.",
      "Is the file enciphered with other settings? Enter its seed and start word under Advanced, press \"Use these settings\" and choose the file again, or choose another file.": "¿Está el archivo cifrado con otros ajustes? Introduzca su semilla y su palabra inicial en Avanzado, pulse «Usar estos ajustes» y elija de nuevo el archivo, o elija otro archivo.",
      "Press Loader and choose another firmware file.": "Pulse Cargar y elija otro archivo de firmware.",
      "Waiting for the RX4": "Esperando el RX4",
      "Connected": "Conectado",
      "Erasing": "Borrando",
      "Programming": "Programando",
      "Verifying": "Verificando",
      "Finished": "Terminado",
      "About %1 s left": "Quedan unos %1 s",
      "%1 bytes": "%1 bytes",
      "Plug it in again in its bootloader (press Connect if the page does not show \"%1\") and press Upgrade.": "Vuelva a conectarlo en modo bootloader (pulse Conectar si la página no muestra «%1») y pulse Actualizar.",
      "The RX4 stays in its bootloader: press Upgrade to start again.": "El RX4 permanece en su bootloader: pulse Actualizar para empezar de nuevo.",
      "Unplug the RX4, plug it in again in its bootloader and press Connect if the page does not show \"%1\".": "Desconecte el RX4, vuelva a conectarlo en modo bootloader y pulse Conectar si la página no muestra «%1».",
      "The RX4 could not be opened": "No se pudo abrir el RX4",
      "The browser did not offer its device prompt. Press Connect again.": "El navegador no mostró su aviso de dispositivos. Pulse Conectar de nuevo.",
      "No device chosen. Press Connect and allow the RX4 in the browser's prompt; it is listed there while it is plugged in and in its bootloader.": "No se eligió ningún dispositivo. Pulse Conectar y permita el RX4 en el aviso del navegador; aparece allí mientras está conectado y en su bootloader.",
      "Choose one firmware file, with its .minisig when it is signed; nothing was loaded.": "Elija un solo archivo de firmware, con su .minisig si está firmado; no se cargó nada.",
      "the browser could not read the file": "el navegador no pudo leer el archivo",
      "this browser cannot check signatures: its WebCrypto has no Ed25519 (Chrome and Edge have it from version 137)": "este navegador no puede comprobar firmas: su WebCrypto no tiene Ed25519 (Chrome y Edge lo tienen desde la versión 137)",
      "the page has no room to keep the file": "la página no tiene espacio para guardar el archivo",
      "Press Loader and choose the file again.": "Pulse Cargar y elija de nuevo el archivo.",
      "No file chosen; %1 stays loaded.": "No se eligió ningún archivo; %1 sigue cargado.",
      "No file chosen; no firmware file is loaded.": "No se eligió ningún archivo; no hay ningún archivo de firmware cargado.",
      "The seed is a number from 0 to 255 and the start word one from 0 to 0xFFFFFFFF, in decimal or 0x hex.": "La semilla es un número de 0 a 255 y la palabra inicial uno de 0 a 0xFFFFFFFF, en decimal o en hexadecimal con 0x.",
      "Not during an upgrade.": "No durante una actualización.",
      "Your settings are in use and kept on this computer.": "Sus ajustes están en uso y guardados en este equipo.",
      "Your settings are in use until the page closes.": "Sus ajustes están en uso hasta que se cierre la página.",
      "The default settings are in use.": "Se usan los ajustes predeterminados.",
      "Not a minisign public key: %1. The keys before stay in use.": "No es una clave pública de minisign: %1. Las claves anteriores siguen en uso.",
      "Only firmware signed by one of these keys loads:": "Solo se carga el firmware firmado por una de estas claves:",
      "No trusted key: firmware loads without a signature check.": "Ninguna clave de confianza: el firmware se carga sin comprobar la firma.",
      "A file can be dropped once Loader is offered: connect the RX4 first.": "Se puede soltar un archivo cuando Cargar esté disponible: conecte primero el RX4.",
      "WebHID is not available": "WebHID no está disponible",
      "Settings kept on this computer are in use.": "Se usan los ajustes guardados en este equipo.",
      "The upgrade is still running. Leave the page and stop it?": "La actualización sigue en curso. ¿Salir de la página y detenerla?",
      "Disconnected": "Desconectado",
      "Hex file loading failed!": "¡Error al cargar el archivo hex!",
      "Load hex error": "Error de carga hex",
      "Programming  failed!": "¡Error de  programación!",
      "Programming failed!": "¡Error de programación!",
      "Verification failed!": "¡Error de verificación!",
      "Upgrade error": "Error de actualización",
      "Programming completed!": "¡Programación completada!",
      "Upgrade finished": "Actualización terminada",
      "already up to date": "ya está actualizado",
      "Stopped while erasing": "Detenido durante el borrado",
      "Stopped while programming": "Detenido durante la programación",
      "Stopped while verifying": "Detenido durante la verificación",
      "Stopped while starting": "Detenido al iniciar",
    },
    zh_CN: {
      "Vantrel: Korvane RX4 firmware upgrade": "Vantrel：Korvane RX4 固件升级",
      "RX4 firmware upgrade": "RX4 固件升级",
      "Connect the RX4 in bootloader mode": "以 bootloader 模式连接 RX4",
      "Press Loader and choose the firmware": "按“加载”并选择固件",
      "Press Upgrade and wait for the result": "按“升级”并等待结果",
      "This browser cannot reach USB devices": "此浏览器无法访问 USB 设备",
      "The page talks to the RX4 through WebHID, which Chrome and Edge (version 89 or later) offer on Windows, macOS, Linux and ChromeOS. Firefox and Safari do not. The page must also come from %1 or from %2 (as %3 serves it).": "本页面通过 WebHID 与 RX4 通信，Chrome 和 Edge（89 或更高版本）在 Windows、macOS、Linux 和 ChromeOS 上提供该功能，Firefox 和 Safari 则不提供。页面还必须来自 %1 或 %2（%3 即以此方式提供）。",
      "Without such a browser, use the Vantrel desktop tools (%1, %2) on Linux and Windows.": "若没有这样的浏览器，请在 Linux 和 Windows 上使用 Vantrel 桌面工具（%1、%2）。",
      "The RX4 is there, but the browser may not open it": "RX4 已连接，但浏览器无权打开它",
      "Another program or tab may have it open: close the Vantrel dialog or the other tab with this page, unplug and replug the RX4 and press Connect again.": "可能有其他程序或标签页已打开它：请关闭 Vantrel 对话框或打开本页面的另一个标签页，拔下并重新插上 RX4，然后再次按“连接”。",
      "On Linux the browser also needs permission for the RX4: installing the Vantrel package on this computer gives it (ask whoever looks after the computer). Then unplug and replug the RX4 and press Connect again.": "在 Linux 上，浏览器还需要访问 RX4 的权限：在本机安装 Vantrel 软件包即可获得（请询问本机的管理员）。然后拔下并重新插上 RX4，再次按“连接”。",
      "RX4 BOOTLOADER": "RX4 BOOTLOADER",
      "Connect": "连接",
      "Loader": "加载",
      "Upgrade": "升级",
      "Choose the RX4 in the browser's prompt": "在浏览器的提示中选择 RX4",
      "Choose the firmware file and its signature; files dropped on the page load the same way": "选择固件文件及其签名；拖放到页面上的文件也会同样加载",
      "Write the loaded firmware to the RX4": "将已加载的固件写入 RX4",
      "File": "文件",
      "Size": "大小",
      "Window": "地址窗口",
      "Signature": "签名",
      "Advanced": "高级",
      "For firmware files made with other cipher settings. The values are never shown again, and kept on this computer only when you ask.": "用于以其他加密设置制作的固件文件。这些值不会再次显示，仅在您要求时才保存在本机上。",
      "Seed": "种子",
      "Start word": "起始字",
      "Remember on this computer": "在本机上记住",
      "Use these settings": "使用这些设置",
      "Back to the defaults": "恢复默认值",
      "Trusted keys": "受信任的密钥",
      "With a key here, only firmware signed by one of these minisign public keys loads: choose or drop the file together with its .minisig. Paste each key's .pub file or its base64 line. The keys are kept in this browser.": "此处有密钥时，只有由这些 minisign 公钥之一签名的固件才会加载：请将文件与其 .minisig 一起选择或拖放。粘贴每个密钥的 .pub 文件或其 base64 行。密钥保存在此浏览器中。",
      "Public keys": "公钥",
      "Trust these keys": "信任这些密钥",
      "Trust no key": "不信任任何密钥",
      "Drop the firmware file and its .minisig": "拖放固件文件及其 .minisig",
      "USB bootloader 04D8:003C": "USB bootloader 04D8:003C",
      "Upgrade tool 1.0": "升级工具 1.0",
      "RX4 bootloader": "RX4 bootloader",
      "Device status": "设备状态",
      "Firmware file and its signature": "固件文件及其签名",
      "Notes": "提示",
      "Loaded firmware file": "已加载的固件文件",
      "Upgrade phase": "升级阶段",
      "Upgrade progress": "升级进度",
      "Upgrade figures": "升级数据",
      "default": "默认",
      "Cipher settings in use": "正在使用的加密设置",
      "Trusted keys in use": "正在使用的受信任密钥",
      "The page loads enciphered firmware files only: press Loader and choose the enciphered file made from this text.": "本页面只加载加密的固件文件：请按“加载”并选择由此文本生成的加密文件。",
      "Only signed firmware loads here: choose the file together with its signature %1 (select both in the chooser, or drop both on the page).": "此处只加载已签名的固件：请将文件与其签名 %1 一起选择（在文件选择器中同时选中两者，或将两者一起拖放到页面上）。",
      "Choose a file signed by a trusted key, or add the signer's public key under Advanced.": "请选择由受信任的密钥签名的文件，或在“高级”中添加签名者的公钥。",
      "This is not the file that was signed: get it again from its maker.": "这不是当初签名的文件：请重新从其制作者处获取。",
      "Choose the file with the signature file its maker published with it.": "请将文件与其制作者随之发布的签名文件一起选择。",
      "Is the file enciphered with other settings? Enter its seed and start word under Advanced, press \"Use these settings\" and choose the file again, or choose another file.": "该文件是否以其他设置加密？请在“高级”中输入其种子和起始字，按“使用这些设置”后重新选择该文件，或选择其他文件。",
      "Press Loader and choose another firmware file.": "请按“加载”并选择其他固件文件。",
      "Waiting for the RX4": "正在等待 RX4",
      "Connected": "已连接",
      "Erasing": "正在擦除",
      "Programming": "正在编程",
      "Verifying": "正在校验",
      "Finished": "已完成",
      "About %1 s left": "大约剩余 %1 秒",
      "%1 bytes": "%1 字节",
      "Plug it in again in its bootloader (press Connect if the page does not show \"%1\") and press Upgrade.": "请以 bootloader 模式重新插上它（如果页面未显示“%1”，请按“连接”），然后按“升级”。",
      "The RX4 stays in its bootloader: press Upgrade to start again.": "RX4 仍停留在 bootloader 中：请按“升级”重新开始。",
      "Unplug the RX4, plug it in again in its bootloader and press Connect if the page does not show \"%1\".": "请拔下 RX4，以 bootloader 模式重新插上，如果页面未显示“%1”，请按“连接”。",
      "The RX4 could not be opened": "无法打开 RX4",
      "The browser did not offer its device prompt. Press Connect again.": "浏览器未显示其设备提示。请再次按“连接”。",
      "No device chosen. Press Connect and allow the RX4 in the browser's prompt; it is listed there while it is plugged in and in its bootloader.": "未选择设备。请按“连接”并在浏览器的提示中允许 RX4；只要它已插上并处于 bootloader 中，就会列在那里。",
      "Choose one firmware file, with its .minisig when it is signed; nothing was loaded.": "请只选择一个固件文件（已签名时连同其 .minisig）；未加载任何文件。",
      "the browser could not read the file": "浏览器无法读取该文件",
      "this browser cannot check signatures: its WebCrypto has no Ed25519 (Chrome and Edge have it from version 137)": "此浏览器无法检查签名：其 WebCrypto 不支持 Ed25519（Chrome 和 Edge 自 137 版起支持）",
      "the page has no room to keep the file": "页面没有空间保存该文件",
      "Press Loader and choose the file again.": "请按“加载”并重新选择该文件。",
      "No file chosen; %1 stays loaded.": "未选择文件；%1 仍保持加载。",
      "No file chosen; no firmware file is loaded.": "未选择文件；未加载任何固件文件。",
      "The seed is a number from 0 to 255 and the start word one from 0 to 0xFFFFFFFF, in decimal or 0x hex.": "种子是 0 到 255 之间的数，起始字是 0 到 0xFFFFFFFF 之间的数，可用十进制或 0x 十六进制。",
      "Not during an upgrade.": "升级期间不可用。",
      "Your settings are in use and kept on this computer.": "您的设置已生效并保存在本机上。",
      "Your settings are in use until the page closes.": "您的设置在页面关闭前有效。",
      "The default settings are in use.": "正在使用默认设置。",
      "Not a minisign public key: %1. The keys before stay in use.": "不是 minisign 公钥：%1。之前的密钥仍然有效。",
      "Only firmware signed by one of these keys loads:": "只加载由以下密钥之一签名的固件：",
      "No trusted key: firmware loads without a signature check.": "没有受信任的密钥：固件加载时不检查签名。",
      "A file can be dropped once Loader is offered: connect the RX4 first.": "“加载”可用后才能拖放文件：请先连接 RX4。",
      "WebHID is not available": "WebHID 不可用",
      "Settings kept on this computer are in use.": "正在使用本机上保存的设置。",
      "The upgrade is still running. Leave the page and stop it?": "升级仍在进行。要离开页面并停止升级吗？",
      "Disconnected": "未连接",
      "Hex file loading failed!": "Hex 文件加载失败！",
      "Load hex error": "加载 Hex 出错",
      "Programming  failed!": "编程  失败！",
      "Programming failed!": "编程失败！",
      "Verification failed!": "校验失败！",
      "Upgrade error": "升级出错",
      "Programming completed!": "编程完成！",
      "Upgrade finished": "升级结束",
      "already up to date": "已是最新",
      "Stopped while erasing": "擦除时停止",
      "Stopped while programming": "编程时停止",
      "Stopped while verifying": "校验时停止",
      "Stopped while starting": "启动时停止",
    },
  };

  const kLocales = {de: 'de', fr: 'fr', es: 'es', zh_CN: 'zh-CN'};

  // Which catalogue one language tag takes: 'en' for English, '' for none. Traditional
  // Chinese (Hant, or Taiwan, Hong Kong, Macau) gets no Simplified catalogue.
  function catalogueOf(tag) {
    const parts = String(tag).split(/[.@]/)[0].toLowerCase().split(/[-_]/);
    const language = parts[0];
    if (language === 'en' || language === 'c' || language === 'posix') return 'en';
    if (language === 'zh') {
      return parts.slice(1).some((p) => ['hant', 'tw', 'hk', 'mo'].includes(p)) ? '' : 'zh_CN';
    }
    return Object.prototype.hasOwnProperty.call(kCatalogues, language) ? language : '';
  }

  // The catalogue for languages most wanted first; '' for English, which also ends the
  // search when it comes before any other.
  function chooseCatalogue(languages) {
    for (const tag of languages || []) {
      const catalogue = catalogueOf(tag);
      if (catalogue === 'en') return '';
      if (catalogue) return catalogue;
    }
    return '';
  }

  // `text` with %1, %2 ... replaced by `args`.
  function fill(text, args) {
    return text.replace(/%(\d)/g, (whole, n) => (n >= 1 && n <= args.length ? String(args[n - 1]) : whole));
  }

  // The English key of an element marked data-i18n: its text, each child element as %N,
  // white space as one space.
  function keyOf(element) {
    let n = 0;
    let key = '';
    for (const node of element.childNodes) {
      if (node.nodeType === 3) key += node.nodeValue;
      else if (node.nodeType === 1) key += '%' + ++n;
    }
    return key.replace(/\s+/g, ' ').trim();
  }

  function forCatalogue(catalogue) {
    const table = kCatalogues[catalogue] || null;
    const missing = new Set(); // the page's own texts this catalogue lacks
    const lookUp = (english) => (table && Object.prototype.hasOwnProperty.call(table, english) ? table[english] : null);
    const t = (english, ...args) => {
      const found = lookUp(english);
      if (table && found === null) missing.add(english);
      return fill(found === null ? english : found, args);
    };
    // The module's texts: translated where the dialogs' catalogues translate them, as
    // they are otherwise.
    const shown = (english) => (english ? lookUp(english) || english : english);

    function translateElement(element) {
      const children = Array.from(element.children);
      const text = t(keyOf(element));
      const parts = text.split(/%(\d)/);
      element.replaceChildren();
      parts.forEach((part, i) => {
        if (i % 2 === 0) {
          if (part) element.append(document.createTextNode(part));
        } else if (children[part - 1]) {
          element.append(children[part - 1]);
        }
      });
    }

    function translatePage(document) {
      document.documentElement.lang = kLocales[catalogue] || 'en';
      if (!table) return;
      for (const element of document.querySelectorAll('[data-i18n]')) translateElement(element);
      for (const element of document.querySelectorAll('[data-i18n-attrs]')) {
        for (const name of element.dataset.i18nAttrs.split(/\s+/)) {
          if (element.hasAttribute(name)) element.setAttribute(name, t(element.getAttribute(name)));
        }
      }
      document.title = document.querySelector('title').textContent;
    }

    return {catalogue, locale: kLocales[catalogue] || 'en', t, shown, missing, translatePage};
  }

  const api = {
    catalogues: kCatalogues,
    chooseCatalogue,
    keyOf,
    forCatalogue,
    // The page's: its translator stays at hand as `inUse`, for the tests to ask what
    // was missing.
    forLanguages(languages) {
      api.inUse = forCatalogue(chooseCatalogue(languages));
      return api.inUse;
    },
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.VantrelI18n = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
