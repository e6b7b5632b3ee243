<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>vantrel</name>
    <message>
        <source>Connected</source>
        <translation>Connecté</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Déconnecté</translation>
    </message>
    <message>
        <source>Stopped while erasing</source>
        <translation>Arrêté pendant l’effacement</translation>
    </message>
    <message>
        <source>Stopped while programming</source>
        <translation>Arrêté pendant la programmation</translation>
    </message>
    <message>
        <source>Stopped while verifying</source>
        <translation>Arrêté pendant la vérification</translation>
    </message>
    <message>
        <source>Stopped while starting</source>
        <translation>Arrêté au démarrage</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2</source>
        <translation>Réussies : %1   Échouées : %2</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2   Last: %3</source>
        <translation>Réussies : %1   Échouées : %2   Dernière : %3</translation>
    </message>
    <message>
        <source>An upgrade is running. Closing now leaves the RX4 in its bootloader; run the upgrade again to finish. Close anyway?</source>
        <translation>Une mise à jour est en cours. Fermer maintenant laisse le RX4 dans son bootloader ; relancez la mise à jour pour la terminer. Fermer quand même ?</translation>
    </message>
    <message>
        <source>Upgrade every board that connects</source>
        <translation>Mettre à jour chaque carte connectée</translation>
    </message>
    <message>
        <source>Connect the RX4 in bootloader mode</source>
        <translation>Connectez le RX4 en mode bootloader</translation>
    </message>
    <message>
        <source>Press Loader and choose the firmware</source>
        <translation>Appuyez sur Charger et choisissez le firmware</translation>
    </message>
    <message>
        <source>Press Upgrade and wait for the result</source>
        <translation>Appuyez sur Mettre à jour et attendez le résultat</translation>
    </message>
    <message>
        <source>Korvane RX4 upgrade</source>
        <translation>Mise à jour Korvane RX4</translation>
    </message>
    <message>
        <source>Loader</source>
        <translation>Charger</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Mettre à jour</translation>
    </message>
    <message>
        <source>&amp;About Korvane</source>
        <translation>À &amp;propos de Korvane</translation>
    </message>
    <message>
        <source>About Korvane</source>
        <translation>À propos de Korvane</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Hex File (*.hex)</source>
        <translation>Fichier hex (*.hex)</translation>
    </message>
    <message>
        <source>Completed in %1; waiting for the next RX4</source>
        <translation>Terminé en %1 ; en attente du RX4 suivant</translation>
    </message>
    <message>
        <source>Waiting for the RX4 in its bootloader</source>
        <translation>En attente du RX4 en mode bootloader</translation>
    </message>
    <message>
        <source>Ready: Upgrade writes the file above</source>
        <translation>Prêt : Mettre à jour écrit le fichier ci-dessus</translation>
    </message>
    <message>
        <source>Ready: choose a file with Loader</source>
        <translation>Prêt : choisissez un fichier avec Charger</translation>
    </message>
    <message>
        <source>Checking the firmware on the RX4...</source>
        <translation>Examen du firmware du RX4...</translation>
    </message>
    <message>
        <source>Erasing...</source>
        <translation>Effacement...</translation>
    </message>
    <message>
        <source>Programming %1 %, %2 left</source>
        <translation>Programmation %1 %, reste %2</translation>
    </message>
    <message>
        <source>Programming %1 %</source>
        <translation>Programmation %1 %</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>Vérification...</translation>
    </message>
    <message>
        <source>Completed in %1</source>
        <translation>Terminé en %1</translation>
    </message>
    <message>
        <source>Hex file loading failed!</source>
        <translation>Échec du chargement du fichier hex !</translation>
    </message>
    <message>
        <source>Load hex error</source>
        <translation>Erreur de chargement hex</translation>
    </message>
    <message>
        <source>Programming  failed!</source>
        <translation>Échec de la  programmation !</translation>
    </message>
    <message>
        <source>Programming failed!</source>
        <translation>Échec de la programmation !</translation>
    </message>
    <message>
        <source>Verification failed!</source>
        <translation>Échec de la vérification !</translation>
    </message>
    <message>
        <source>Upgrade error</source>
        <translation>Erreur de mise à jour</translation>
    </message>
    <message>
        <source>Programming completed!</source>
        <translation>Programmation terminée !</translation>
    </message>
    <message>
        <source>Upgrade finished</source>
        <translation>Mise à jour terminée</translation>
    </message>
    <message>
        <source>already up to date</source>
        <translation>déjà à jour</translation>
    </message>
    <message>
        <source>Upgrade progress</source>
        <translation>Progression de la mise à jour</translation>
    </message>
    <message>
        <source>Device status</source>
        <translation>État de l’appareil</translation>
    </message>
    <message>
        <source>Loaded firmware file</source>
        <translation>Fichier de firmware chargé</translation>
    </message>
    <message>
        <source>Upgrade phase</source>
        <translation>Phase de la mise à jour</translation>
    </message>
    <message>
        <source>Boards upgraded</source>
        <translation>Cartes mises à jour</translation>
    </message>
    <message>
        <source>Choose the firmware file; a file dropped on the window loads the same way</source>
        <translation>Choisir le fichier de firmware ; un fichier déposé sur la fenêtre se charge de la même façon</translation>
    </message>
    <message>
        <source>Write the loaded firmware to the RX4</source>
        <translation>Écrire le firmware chargé sur le RX4</translation>
    </message>
    <message>
        <source>Load the firmware chosen last time?

%1
chosen %2</source>
        <translation>Charger le firmware choisi la dernière fois ?

%1
choisi : %2</translation>
    </message>
    <message>
        <source>The firmware chosen last time has changed since:

%1
chosen %2, changed %3

Load it anyway?</source>
        <translation>Le firmware choisi la dernière fois a changé depuis :

%1
choisi : %2, modifié : %3

Le charger quand même ?</translation>
    </message>
    <message>
        <source>%1 boards failed; the last: %2</source>
        <translation>%1 cartes en échec ; la dernière : %2</translation>
    </message>
    <message>
        <source>Board failed: %1</source>
        <translation>Carte en échec : %1</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Acquitter</translation>
    </message>
    <message>
        <source>The next board waits until the failure is acknowledged</source>
        <translation>La carte suivante attend que l’échec soit acquitté</translation>
    </message>
    <message>
        <source>Board failure</source>
        <translation>Échec de la carte</translation>
    </message>
    <message>
        <source>the device was disconnected before the upgrade began</source>
        <translation>l’appareil a été déconnecté avant le début de la mise à jour</translation>
    </message>
    <message>
        <source>the device was disconnected during the check</source>
        <translation>l’appareil a été déconnecté pendant la vérification préalable</translation>
    </message>
    <message>
        <source>the device was disconnected during the erase</source>
        <translation>l’appareil a été déconnecté pendant l’effacement</translation>
    </message>
    <message>
        <source>the device was disconnected while programming</source>
        <translation>l’appareil a été déconnecté pendant la programmation</translation>
    </message>
    <message>
        <source>the device was disconnected during the verify</source>
        <translation>l’appareil a été déconnecté pendant la vérification</translation>
    </message>
    <message>
        <source>the device was disconnected while starting the firmware</source>
        <translation>l’appareil a été déconnecté pendant le démarrage du firmware</translation>
    </message>
    <message>
        <source>interrupted before the upgrade began</source>
        <translation>interrompu avant le début de la mise à jour</translation>
    </message>
    <message>
        <source>interrupted during the check: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrompu pendant la vérification préalable : le RX4 reste dans son bootloader ; relancez la mise à jour pour la terminer</translation>
    </message>
    <message>
        <source>interrupted during the erase: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrompu pendant l’effacement : le RX4 reste dans son bootloader ; relancez la mise à jour pour la terminer</translation>
    </message>
    <message>
        <source>interrupted while programming: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrompu pendant la programmation : le RX4 reste dans son bootloader ; relancez la mise à jour pour la terminer</translation>
    </message>
    <message>
        <source>interrupted during the verify: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrompu pendant la vérification : le RX4 reste dans son bootloader ; relancez la mise à jour pour la terminer</translation>
    </message>
    <message>
        <source>interrupted while starting the firmware: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrompu pendant le démarrage du firmware : le RX4 reste dans son bootloader ; relancez la mise à jour pour la terminer</translation>
    </message>
    <message>
        <source>Stopped while checking, after %1</source>
        <translation>Arrêté pendant la vérification préalable, après %1</translation>
    </message>
    <message>
        <source>Stopped while erasing, after %1</source>
        <translation>Arrêté pendant l’effacement, après %1</translation>
    </message>
    <message>
        <source>Stopped while starting the firmware</source>
        <translation>Arrêté pendant le démarrage du firmware</translation>
    </message>
    <message>
        <source>Stopped while connecting, after %1</source>
        <translation>Arrêté pendant la connexion, après %1</translation>
    </message>
    <message>
        <source>the run request could not be sent, so the board stays in its bootloader</source>
        <translation>la demande de démarrage n’a pas pu être envoyée : la carte reste donc dans son bootloader</translation>
    </message>
    <message>
        <source>the device&apos;s CRC is %1, the file&apos;s %2</source>
        <translation>le CRC de l’appareil est %1, celui du fichier %2</translation>
    </message>
    <message>
        <source>the device answered the %1 request with code %2</source>
        <translation>l’appareil a répondu à la requête « %1 » par le code %2</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1; the device answered too late (it took %2 to answer the query)</source>
        <translation>la programmation est bloquée : aucune réponse en %1 ; l’appareil a répondu trop tard (il a mis %2 à répondre à l’interrogation)</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1</source>
        <translation>la programmation est bloquée : aucune réponse en %1</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2; the device answered too late (it took %3 to answer the query)</source>
        <translation>aucune réponse à la requête « %1 » en %2 ; l’appareil a répondu trop tard (il a mis %3 à répondre à l’interrogation)</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2</source>
        <translation>aucune réponse à la requête « %1 » en %2</translation>
    </message>
    <message>
        <source>%1: not accessible</source>
        <translation>%1 : inaccessible</translation>
    </message>
    <message>
        <source>%1: no such socket</source>
        <translation>%1 : ce socket n’existe pas</translation>
    </message>
    <message>
        <source>no bootloader device answered within %1 (%2)</source>
        <translation>aucun appareil en mode bootloader n’a répondu en %1 (%2)</translation>
    </message>
    <message>
        <source>%1 is present but not answering: 1 query in %2 went unanswered</source>
        <translation>%1 est présent mais ne répond pas : 1 interrogation en %2 est restée sans réponse</translation>
    </message>
    <message>
        <source>%1 is present but not answering: %2 queries in %3 went unanswered</source>
        <translation>%1 est présent mais ne répond pas : %2 interrogations en %3 sont restées sans réponse</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (1 query sent)</source>
        <translation>%1 était présent mais est parti avant de répondre (1 interrogation envoyée)</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (%2 queries sent)</source>
        <translation>%1 était présent mais est parti avant de répondre (%2 interrogations envoyées)</translation>
    </message>
    <message>
        <source>%1: no data for program flash, so nothing could be verified</source>
        <translation>%1 : aucune donnée pour la flash programme, rien n’a donc pu être vérifié</translation>
    </message>
    <message>
        <source>install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it comes with &apos;cmake --install&apos;), run &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos;, then replug the device</source>
        <translation>installez la règle udev 70-korvane-rx4.rules dans /etc/udev/rules.d (elle est fournie par &apos;cmake --install&apos;), lancez &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos;, puis rebranchez l’appareil</translation>
    </message>
    <message>
        <source>unplug the RX4 and plug it in again to start its firmware</source>
        <translation>débranchez le RX4 et rebranchez-le pour démarrer son firmware</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again; add --trace to see the frames</source>
        <translation>l’appareil reste dans son bootloader : relancez la mise à jour ; ajoutez --trace pour voir les trames</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again</source>
        <translation>l’appareil reste dans son bootloader : relancez la mise à jour</translation>
    </message>
    <message>
        <source>reconnect the device and run the upgrade again</source>
        <translation>reconnectez l’appareil et relancez la mise à jour</translation>
    </message>
    <message>
        <source>start a simulated device there with &apos;vantrel simulate --listen %1&apos;, or check the path</source>
        <translation>lancez-y un appareil simulé avec &apos;vantrel simulate --listen %1&apos;, ou vérifiez le chemin</translation>
    </message>
    <message>
        <source>plug the Korvane RX4 in while it is in its bootloader, or wait longer with --wait SECONDS</source>
        <translation>branchez le Korvane RX4 pendant qu’il est dans son bootloader, ou attendez plus longtemps avec --wait SECONDES</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader; add --trace to see the frames</source>
        <translation>vérifiez que le mot de départ est celui de l’appareil (--start-word, VANTREL_START_WORD), ou débranchez le RX4 et rebranchez-le dans son bootloader ; ajoutez --trace pour voir les trames</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader</source>
        <translation>vérifiez que le mot de départ est celui de l’appareil (--start-word, VANTREL_START_WORD), ou débranchez le RX4 et rebranchez-le dans son bootloader</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3</source>
        <translation>%1 octets (%2 enregistrements) programmés en %3</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3, %4</source>
        <translation>%1 octets (%2 enregistrements) programmés en %3, %4</translation>
    </message>
    <message>
        <source>Checked in %1: nothing erased or programmed</source>
        <translation>Vérifié en %1 : rien n’a été effacé ni programmé</translation>
    </message>
    <message>
        <source>Stopped while programming at %1 %</source>
        <translation>Arrêté pendant la programmation à %1 %</translation>
    </message>
    <message>
        <source>Programmed %1 of %2 bytes (%3 of %4 records) in %5</source>
        <translation>%1 octets sur %2 (%3 enregistrements sur %4) programmés en %5</translation>
    </message>
    <message>
        <source>CRC %1 verified over %2</source>
        <translation>CRC %1 vérifié sur %2</translation>
    </message>
    <message>
        <source>%1 bytes outside program flash (boot, configuration) are not covered</source>
        <translation>%1 octets hors de la flash programme (boot, configuration) ne sont pas couverts</translation>
    </message>
    <message>
        <source>CRC over %1: the device&apos;s %2, the file&apos;s %3</source>
        <translation>CRC sur %1 : celui de l’appareil %2, celui du fichier %3</translation>
    </message>
    <message>
        <source>Unsigned: no trusted key is configured</source>
        <translation>Non signé : aucune clé de confiance n’est configurée</translation>
    </message>
    <message>
        <source>Signed by key %1</source>
        <translation>Signé par la clé %1</translation>
    </message>
    <message>
        <source>Signed by key %1 (%2)</source>
        <translation>Signé par la clé %1 (%2)</translation>
    </message>
    <message>
        <source>%1: the file is a plain Intel HEX text, not an enciphered firmware file.</source>
        <translation>%1 : le fichier est un texte Intel HEX en clair, pas un fichier de firmware chiffré.</translation>
    </message>
    <message>
        <source>Encipher it first: vantrel encrypt %1 -o FIRMWARE.hex</source>
        <translation>Chiffrez-le d’abord : vantrel encrypt %1 -o FIRMWARE.hex</translation>
    </message>
    <message>
        <source>Is the file enciphered with these settings? The seed and the start word come from --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD or the config file.</source>
        <translation>Le fichier est-il chiffré avec ces réglages ? La graine et le mot de départ viennent de --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD ou du fichier de configuration.</translation>
    </message>
    <message>
        <source>RX4 firmware upgrade</source>
        <translation>Mise à jour du firmware du RX4</translation>
    </message>
    <message>
        <source>RX4 BOOTLOADER</source>
        <translation>BOOTLOADER DU RX4</translation>
    </message>
    <message>
        <source>USB bootloader 04D8:003C</source>
        <translation>Bootloader USB 04D8:003C</translation>
    </message>
    <message>
        <source>Upgrade tool 1.0</source>
        <translation>Outil de mise à jour 1.0</translation>
    </message>
    <message>
        <source>Copy details</source>
        <translation>Copier les détails</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>Copier le résultat et le journal d’assistance dans le presse-papiers</translation>
    </message>
    <message>
        <source>Save log…</source>
        <translation>Enregistrer le journal…</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>Enregistrer le journal d’assistance dans un fichier</translation>
    </message>
</context>
</TS>
