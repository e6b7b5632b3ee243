<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>vantrel</name>
    <message>
        <source>Connected</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>Stopped while erasing</source>
        <translation>Detenido durante el borrado</translation>
    </message>
    <message>
        <source>Stopped while programming</source>
        <translation>Detenido durante la programación</translation>
    </message>
    <message>
        <source>Stopped while verifying</source>
        <translation>Detenido durante la verificación</translation>
    </message>
    <message>
        <source>Stopped while starting</source>
        <translation>Detenido al iniciar</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2</source>
        <translation>Correctas: %1   Fallidas: %2</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2   Last: %3</source>
        <translation>Correctas: %1   Fallidas: %2   Última: %3</translation>
    </message>
    <message>
        <source>An upgrade is running. Closing now leaves the RX4 in its bootloader; run the upgrade again to finish. Close anyway?</source>
        <translation>Hay una actualización en curso. Si cierra ahora, el RX4 se queda en su bootloader; vuelva a ejecutar la actualización para terminarla. ¿Cerrar de todos modos?</translation>
    </message>
    <message>
        <source>Upgrade every board that connects</source>
        <translation>Actualizar cada placa que se conecte</translation>
    </message>
    <message>
        <source>Connect the RX4 in bootloader mode</source>
        <translation>Conecte el RX4 en modo bootloader</translation>
    </message>
    <message>
        <source>Press Loader and choose the firmware</source>
        <translation>Pulse Cargar y elija el firmware</translation>
    </message>
    <message>
        <source>Press Upgrade and wait for the result</source>
        <translation>Pulse Actualizar y espere el resultado</translation>
    </message>
    <message>
        <source>Korvane RX4 upgrade</source>
        <translation>Actualización de Korvane RX4</translation>
    </message>
    <message>
        <source>Loader</source>
        <translation>Cargar</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>&amp;About Korvane</source>
        <translation>&amp;Acerca de Korvane</translation>
    </message>
    <message>
        <source>About Korvane</source>
        <translation>Acerca de Korvane</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Hex File (*.hex)</source>
        <translation>Archivo hex (*.hex)</translation>
    </message>
    <message>
        <source>Completed in %1; waiting for the next RX4</source>
        <translation>Completado en %1; esperando el siguiente RX4</translation>
    </message>
    <message>
        <source>Waiting for the RX4 in its bootloader</source>
        <translation>Esperando el RX4 en modo bootloader</translation>
    </message>
    <message>
        <source>Ready: Upgrade writes the file above</source>
        <translation>Listo: Actualizar escribe el archivo de arriba</translation>
    </message>
    <message>
        <source>Ready: choose a file with Loader</source>
        <translation>Listo: elija un archivo con Cargar</translation>
    </message>
    <message>
        <source>Checking the firmware on the RX4...</source>
        <translation>Comprobando el firmware del RX4...</translation>
    </message>
    <message>
        <source>Erasing...</source>
        <translation>Borrando...</translation>
    </message>
    <message>
        <source>Programming %1 %, %2 left</source>
        <translation>Programando %1 %, quedan %2</translation>
    </message>
    <message>
        <source>Programming %1 %</source>
        <translation>Programando %1 %</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>Verificando...</translation>
    </message>
    <message>
        <source>Completed in %1</source>
        <translation>Completado en %1</translation>
    </message>
    <message>
        <source>Hex file loading failed!</source>
        <translation>¡Error al cargar el archivo hex!</translation>
    </message>
    <message>
        <source>Load hex error</source>
        <translation>Error de carga hex</translation>
    </message>
    <message>
        <source>Programming  failed!</source>
        <translation>¡Error de  programación!</translation>
    </message>
    <message>
        <source>Programming failed!</source>
        <translation>¡Error de programación!</translation>
    </message>
    <message>
        <source>Verification failed!</source>
        <translation>¡Error de verificación!</translation>
    </message>
    <message>
        <source>Upgrade error</source>
        <translation>Error de actualización</translation>
    </message>
    <message>
        <source>Programming completed!</source>
        <translation>¡Programación completada!</translation>
    </message>
    <message>
        <source>Upgrade finished</source>
        <translation>Actualización terminada</translation>
    </message>
    <message>
        <source>already up to date</source>
        <translation>ya está actualizado</translation>
    </message>
    <message>
        <source>Upgrade progress</source>
        <translation>Progreso de la actualización</translation>
    </message>
    <message>
        <source>Device status</source>
        <translation>Estado del dispositivo</translation>
    </message>
    <message>
        <source>Loaded firmware file</source>
        <translation>Archivo de firmware cargado</translation>
    </message>
    <message>
        <source>Upgrade phase</source>
        <translation>Fase de la actualización</translation>
    </message>
    <message>
        <source>Boards upgraded</source>
        <translation>Placas actualizadas</translation>
    </message>
    <message>
        <source>Choose the firmware file; a file dropped on the window loads the same way</source>
        <translation>Elegir el archivo de firmware; un archivo soltado sobre la ventana se carga igual</translation>
    </message>
    <message>
        <source>Write the loaded firmware to the RX4</source>
        <translation>Escribir el firmware cargado en el RX4</translation>
    </message>
    <message>
        <source>Load the firmware chosen last time?

%1
chosen %2</source>
        <translation>¿Cargar el firmware elegido la última vez?

%1
elegido: %2</translation>
    </message>
    <message>
        <source>The firmware chosen last time has changed since:

%1
chosen %2, changed %3

Load it anyway?</source>
        <translation>El firmware elegido la última vez ha cambiado desde entonces:

%1
elegido: %2, modificado: %3

¿Cargarlo de todos modos?</translation>
    </message>
    <message>
        <source>%1 boards failed; the last: %2</source>
        <translation>%1 placas fallidas; la última: %2</translation>
    </message>
    <message>
        <source>Board failed: %1</source>
        <translation>Placa fallida: %1</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>The next board waits until the failure is acknowledged</source>
        <translation>La siguiente placa espera hasta que se confirme el fallo</translation>
    </message>
    <message>
        <source>Board failure</source>
        <translation>Fallo de la placa</translation>
    </message>
    <message>
        <source>the device was disconnected before the upgrade began</source>
        <translation>el dispositivo se desconectó antes de que empezara la actualización</translation>
    </message>
    <message>
        <source>the device was disconnected during the check</source>
        <translation>el dispositivo se desconectó durante la comprobación</translation>
    </message>
    <message>
        <source>the device was disconnected during the erase</source>
        <translation>el dispositivo se desconectó durante el borrado</translation>
    </message>
    <message>
        <source>the device was disconnected while programming</source>
        <translation>el dispositivo se desconectó durante la programación</translation>
    </message>
    <message>
        <source>the device was disconnected during the verify</source>
        <translation>el dispositivo se desconectó durante la verificación</translation>
    </message>
    <message>
        <source>the device was disconnected while starting the firmware</source>
        <translation>el dispositivo se desconectó al iniciar el firmware</translation>
    </message>
    <message>
        <source>interrupted before the upgrade began</source>
        <translation>interrumpido antes de que empezara la actualización</translation>
    </message>
    <message>
        <source>interrupted during the check: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrumpido durante la comprobación: el RX4 se queda en su bootloader; vuelva a ejecutar la actualización para terminarla</translation>
    </message>
    <message>
        <source>interrupted during the erase: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrumpido durante el borrado: el RX4 se queda en su bootloader; vuelva a ejecutar la actualización para terminarla</translation>
    </message>
    <message>
        <source>interrupted while programming: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrumpido durante la programación: el RX4 se queda en su bootloader; vuelva a ejecutar la actualización para terminarla</translation>
    </message>
    <message>
        <source>interrupted during the verify: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrumpido durante la verificación: el RX4 se queda en su bootloader; vuelva a ejecutar la actualización para terminarla</translation>
    </message>
    <message>
        <source>interrupted while starting the firmware: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>interrumpido al iniciar el firmware: el RX4 se queda en su bootloader; vuelva a ejecutar la actualización para terminarla</translation>
    </message>
    <message>
        <source>Stopped while checking, after %1</source>
        <translation>Detenido durante la comprobación, tras %1</translation>
    </message>
    <message>
        <source>Stopped while erasing, after %1</source>
        <translation>Detenido durante el borrado, tras %1</translation>
    </message>
    <message>
        <source>Stopped while starting the firmware</source>
        <translation>Detenido al iniciar el firmware</translation>
    </message>
    <message>
        <source>Stopped while connecting, after %1</source>
        <translation>Detenido durante la conexión, tras %1</translation>
    </message>
    <message>
        <source>the run request could not be sent, so the board stays in its bootloader</source>
        <translation>no se pudo enviar la petición de arranque, así que la placa se queda en su bootloader</translation>
    </message>
    <message>
        <source>the device&apos;s CRC is %1, the file&apos;s %2</source>
        <translation>el CRC del dispositivo es %1; el del archivo, %2</translation>
    </message>
    <message>
        <source>the device answered the %1 request with code %2</source>
        <translation>el dispositivo respondió a la petición «%1» con el código %2</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1; the device answered too late (it took %2 to answer the query)</source>
        <translation>la programación se ha detenido: sin respuesta en %1; el dispositivo respondió demasiado tarde (tardó %2 en responder a la consulta)</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1</source>
        <translation>la programación se ha detenido: sin respuesta en %1</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2; the device answered too late (it took %3 to answer the query)</source>
        <translation>sin respuesta a la petición «%1» en %2; el dispositivo respondió demasiado tarde (tardó %3 en responder a la consulta)</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2</source>
        <translation>sin respuesta a la petición «%1» en %2</translation>
    </message>
    <message>
        <source>%1: not accessible</source>
        <translation>%1: no accesible</translation>
    </message>
    <message>
        <source>%1: no such socket</source>
        <translation>%1: no existe ese socket</translation>
    </message>
    <message>
        <source>no bootloader device answered within %1 (%2)</source>
        <translation>ningún dispositivo en modo bootloader respondió en %1 (%2)</translation>
    </message>
    <message>
        <source>%1 is present but not answering: 1 query in %2 went unanswered</source>
        <translation>%1 está presente pero no responde: 1 consulta en %2 quedó sin respuesta</translation>
    </message>
    <message>
        <source>%1 is present but not answering: %2 queries in %3 went unanswered</source>
        <translation>%1 está presente pero no responde: %2 consultas en %3 quedaron sin respuesta</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (1 query sent)</source>
        <translation>%1 estaba presente pero desapareció antes de responder (1 consulta enviada)</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (%2 queries sent)</source>
        <translation>%1 estaba presente pero desapareció antes de responder (%2 consultas enviadas)</translation>
    </message>
    <message>
        <source>%1: no data for program flash, so nothing could be verified</source>
        <translation>%1: no hay datos para la flash de programa, así que no se pudo verificar nada</translation>
    </message>
    <message>
        <source>install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it comes with &apos;cmake --install&apos;), run &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos;, then replug the device</source>
        <translation>instale la regla de udev 70-korvane-rx4.rules en /etc/udev/rules.d (viene con &apos;cmake --install&apos;), ejecute &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos; y vuelva a conectar el dispositivo</translation>
    </message>
    <message>
        <source>unplug the RX4 and plug it in again to start its firmware</source>
        <translation>desconecte el RX4 y vuelva a conectarlo para iniciar su firmware</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again; add --trace to see the frames</source>
        <translation>el dispositivo se queda en su bootloader: vuelva a ejecutar la actualización; añada --trace para ver las tramas</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again</source>
        <translation>el dispositivo se queda en su bootloader: vuelva a ejecutar la actualización</translation>
    </message>
    <message>
        <source>reconnect the device and run the upgrade again</source>
        <translation>vuelva a conectar el dispositivo y ejecute de nuevo la actualización</translation>
    </message>
    <message>
        <source>start a simulated device there with &apos;vantrel simulate --listen %1&apos;, or check the path</source>
        <translation>inicie allí un dispositivo simulado con &apos;vantrel simulate --listen %1&apos;, o compruebe la ruta</translation>
    </message>
    <message>
        <source>plug the Korvane RX4 in while it is in its bootloader, or wait longer with --wait SECONDS</source>
        <translation>conecte el Korvane RX4 mientras está en su bootloader, o espere más con --wait SEGUNDOS</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader; add --trace to see the frames</source>
        <translation>compruebe que la palabra inicial es la del dispositivo (--start-word, VANTREL_START_WORD), o desconecte el RX4 y vuelva a conectarlo en su bootloader; añada --trace para ver las tramas</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader</source>
        <translation>compruebe que la palabra inicial es la del dispositivo (--start-word, VANTREL_START_WORD), o desconecte el RX4 y vuelva a conectarlo en su bootloader</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3</source>
        <translation>%1 bytes (%2 registros) programados en %3</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3, %4</source>
        <translation>%1 bytes (%2 registros) programados en %3, %4</translation>
    </message>
    <message>
        <source>Checked in %1: nothing erased or programmed</source>
        <translation>Comprobado en %1: no se ha borrado ni programado nada</translation>
    </message>
    <message>
        <source>Stopped while programming at %1 %</source>
        <translation>Detenido durante la programación al %1 %</translation>
    </message>
    <message>
        <source>Programmed %1 of %2 bytes (%3 of %4 records) in %5</source>
        <translation>%1 de %2 bytes (%3 de %4 registros) programados en %5</translation>
    </message>
    <message>
        <source>CRC %1 verified over %2</source>
        <translation>CRC %1 verificado sobre %2</translation>
    </message>
    <message>
        <source>%1 bytes outside program flash (boot, configuration) are not covered</source>
        <translation>%1 bytes fuera de la flash de programa (arranque, configuración) no están cubiertos</translation>
    </message>
    <message>
        <source>CRC over %1: the device&apos;s %2, the file&apos;s %3</source>
        <translation>CRC sobre %1: el del dispositivo %2, el del archivo %3</translation>
    </message>
    <message>
        <source>Unsigned: no trusted key is configured</source>
        <translation>Sin firma: no hay ninguna clave de confianza configurada</translation>
    </message>
    <message>
        <source>Signed by key %1</source>
        <translation>Firmado con la clave %1</translation>
    </message>
    <message>
        <source>Signed by key %1 (%2)</source>
        <translation>Firmado con la clave %1 (%2)</translation>
    </message>
    <message>
        <source>%1: the file is a plain Intel HEX text, not an enciphered firmware file.</source>
        <translation>%1: el archivo es un texto Intel HEX sin cifrar, no un archivo de firmware cifrado.</translation>
    </message>
    <message>
        <source>Encipher it first: vantrel encrypt %1 -o FIRMWARE.hex</source>
        <translation>Cífrelo primero: vantrel encrypt %1 -o FIRMWARE.hex</translation>
    </message>
    <message>
        <source>Is the file enciphered with these settings? The seed and the start word come from --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD or the config file.</source>
        <translation>¿Está el archivo cifrado con estos ajustes? La semilla y la palabra inicial vienen de --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD o del archivo de configuración.</translation>
    </message>
    <message>
        <source>RX4 firmware upgrade</source>
        <translation>Actualización del firmware del RX4</translation>
    </message>
    <message>
        <source>RX4 BOOTLOADER</source>
        <translation>BOOTLOADER DEL RX4</translation>
    </message>
    <message>
        <source>USB bootloader 04D8:003C</source>
        <translation>Bootloader USB 04D8:003C</translation>
    </message>
    <message>
        <source>Upgrade tool 1.0</source>
        <translation>Herramienta de actualización 1.0</translation>
    </message>
    <message>
        <source>Copy details</source>
        <translation>Copiar detalles</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>Copiar el resultado y el registro de soporte al portapapeles</translation>
    </message>
    <message>
        <source>Save log…</source>
        <translation>Guardar registro…</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>Guardar el registro de soporte en un archivo</translation>
    </message>
</context>
</TS>
