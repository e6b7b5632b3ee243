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
        <source>Copy details</source>
        <translation>Copier les détails</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>Copier le résultat et le journal d’assistance dans le presse-papiers</translation>
    </message>
    <message>
        <source>Save log...</source>
        <translation>Enregistrer le journal...</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>Enregistrer le journal d’assistance dans un fichier</translation>
    </message>
</context>
</TS>
