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
        <source>Copy details</source>
        <translation>Copiar detalles</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>Copiar el resultado y el registro de soporte al portapapeles</translation>
    </message>
    <message>
        <source>Save log...</source>
        <translation>Guardar registro...</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>Guardar el registro de soporte en un archivo</translation>
    </message>
</context>
</TS>
