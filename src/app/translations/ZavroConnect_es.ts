<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>AboutWindowController</name>
    <message>
        <source>About ZavroConnect</source>
        <translation>Acerca de ZavroConnect</translation>
    </message>
    <message>
        <source>Copyright © Zavro. All rights reserved.</source>
        <translation>Copyright © Zavro. Todos los derechos reservados.</translation>
    </message>
</context>
<context>
    <name>BookmarkDrawer</name>
    <message>
        <source>Bookmarks</source>
        <translation>Favoritos</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Delete bookmark</source>
        <translation>Eliminar favorito</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ajustes…</translation>
    </message>
    <message>
        <source>Bookmark settings</source>
        <translation>Ajustes del favorito</translation>
    </message>
</context>
<context>
    <name>BookmarkSettingsWindow</name>
    <message>
        <source>As the dialing rules say</source>
        <translation>Según las reglas de marcación</translation>
    </message>
    <message>
        <source>Area code + number</source>
        <translation>Prefijo + número</translation>
    </message>
    <message>
        <source>1 + area code + number</source>
        <translation>1 + prefijo + número</translation>
    </message>
    <message>
        <source>Bookmark Settings</source>
        <translation>Configuración del favorito</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Ubicación:</translation>
    </message>
    <message>
        <source>Connection type:</source>
        <translation>Tipo de conexión:</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>Teléfono:</translation>
    </message>
    <message>
        <source>Outside line:</source>
        <translation>Línea externa:</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>Desactivar llamada en espera:</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>Tonos</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>Pulsos</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>Marcar por:</translation>
    </message>
    <message>
        <source>Dialing from:</source>
        <translation>Marcando desde:</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Prefijo:</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>Llamadas locales:</translation>
    </message>
</context>
<context>
    <name>BookmarkTableModel</name>
    <message>
        <source>Bookmark settings</source>
        <translation>Configuración del favorito</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
</context>
<context>
    <name>DialHistoryWindowController</name>
    <message>
        <source>Dial History</source>
        <translation>Historial de marcación</translation>
    </message>
    <message>
        <source>Dial history</source>
        <translation>Historial de marcación</translation>
    </message>
    <message>
        <source>No calls have been made yet.</source>
        <translation>Todavía no se ha realizado ninguna llamada.</translation>
    </message>
</context>
<context>
    <name>LoginWindowController</name>
    <message>
        <source>Login</source>
        <translation>Inicio de sesión</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Dominio</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>Guardar contraseña</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Dominio:</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Log in to %1 at %2.</source>
        <translation>Inicio de sesión en %1, ubicación %2.</translation>
    </message>
    <message>
        <source>Log in at %1.</source>
        <translation>Inicio de sesión en la ubicación %1.</translation>
    </message>
    <message>
        <source>Log in to %1.</source>
        <translation>Inicio de sesión en %1.</translation>
    </message>
</context>
<context>
    <name>MainWindowController</name>
    <message>
        <source>Access types</source>
        <translation>Tipos de acceso</translation>
    </message>
    <message>
        <source>Bookmark</source>
        <translation>Favorito</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Selección</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Quit ZavroConnect</source>
        <translation>&amp;Salir de ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;Connection</source>
        <translation>&amp;Conexión</translation>
    </message>
    <message>
        <source>POP &amp;Information</source>
        <translation>&amp;Información del punto de acceso</translation>
    </message>
    <message>
        <source>&amp;Update Phonebook</source>
        <translation>&amp;Actualizar la guía telefónica</translation>
    </message>
    <message>
        <source>Dial &amp;History</source>
        <translation>&amp;Historial de marcación</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <source>ZavroConnect &amp;Help</source>
        <translation>Ay&amp;uda de ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;About ZavroConnect</source>
        <translation>&amp;Acerca de ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;Bookmarks</source>
        <translation>&amp;Favoritos</translation>
    </message>
    <message>
        <source>&amp;Add Bookmark</source>
        <translation>&amp;Añadir favorito</translation>
    </message>
    <message>
        <source>&amp;Delete Bookmark</source>
        <translation>&amp;Eliminar favorito</translation>
    </message>
    <message>
        <source>&amp;Show Bookmarks</source>
        <translation>&amp;Mostrar favoritos</translation>
    </message>
</context>
<context>
    <name>POPInfoWindowController</name>
    <message>
        <source>POP Information</source>
        <translation>Información del punto de acceso</translation>
    </message>
    <message>
        <source>Support phone:</source>
        <translation>Teléfono de soporte:</translation>
    </message>
    <message>
        <source>Support message:</source>
        <translation>Mensaje de soporte:</translation>
    </message>
</context>
<context>
    <name>PopListView</name>
    <message>
        <source>Country</source>
        <translation>País</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Región</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Ciudad</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>País:</translation>
    </message>
    <message>
        <source>City:</source>
        <translation>Ciudad:</translation>
    </message>
    <message>
        <source>Points of presence</source>
        <translation>Puntos de acceso</translation>
    </message>
    <message>
        <source>Area code</source>
        <translation>Prefijo</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>Cadena de marcación</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Prefijo:</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>Cadena de marcación:</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Región:</translation>
    </message>
</context>
<context>
    <name>PopTableModel</name>
    <message>
        <source>City</source>
        <translation>Ciudad</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Teléfono</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Velocidad</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ubicación</translation>
    </message>
</context>
<context>
    <name>PrefController</name>
    <message>
        <source>Preferences</source>
        <translation>Preferencias</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Secciones</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Inicio de sesión</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>Dial Settings</source>
        <translation>Configuración de marcación</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Acciones</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>Guardar contraseña</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Dominio</translation>
    </message>
    <message>
        <source>Project code</source>
        <translation>Código de proyecto</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Dominio:</translation>
    </message>
    <message>
        <source>Project code:</source>
        <translation>Código de proyecto:</translation>
    </message>
    <message>
        <source>Modem</source>
        <translation>Módem</translation>
    </message>
    <message>
        <source>Modem script</source>
        <translation>Script del módem</translation>
    </message>
    <message>
        <source>Redial attempts</source>
        <translation>Intentos de rellamada</translation>
    </message>
    <message>
        <source>Dial timeout</source>
        <translation>Tiempo límite de marcación</translation>
    </message>
    <message>
        <source>Smart redial</source>
        <translation>Rellamada inteligente</translation>
    </message>
    <message>
        <source>Wait for dial tone</source>
        <translation>Esperar tono de marcación</translation>
    </message>
    <message>
        <source>Update the phonebook automatically</source>
        <translation>Actualizar la guía telefónica automáticamente</translation>
    </message>
    <message>
        <source>Open the web browser after connecting</source>
        <translation>Abrir el navegador web tras conectar</translation>
    </message>
    <message>
        <source>Modem:</source>
        <translation>Módem:</translation>
    </message>
    <message>
        <source>Modem script:</source>
        <translation>Script del módem:</translation>
    </message>
    <message>
        <source>Redial attempts:</source>
        <translation>Intentos de rellamada:</translation>
    </message>
    <message>
        <source>Dial timeout (seconds):</source>
        <translation>Tiempo límite de marcación (segundos):</translation>
    </message>
    <message>
        <source>Outside line access</source>
        <translation>Acceso a línea externa</translation>
    </message>
    <message>
        <source>Disable call waiting</source>
        <translation>Desactivar llamada en espera</translation>
    </message>
    <message>
        <source>Dial using</source>
        <translation>Marcar por</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>Tonos</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>Pulsos</translation>
    </message>
    <message>
        <source>Dial as if from the POP&apos;s location</source>
        <translation>Marcar como desde la ubicación del punto de acceso</translation>
    </message>
    <message>
        <source>Dialing from country</source>
        <translation>País desde el que se marca</translation>
    </message>
    <message>
        <source>Dialing from area code</source>
        <translation>Prefijo desde el que se marca</translation>
    </message>
    <message>
        <source>Local calls</source>
        <translation>Llamadas locales</translation>
    </message>
    <message>
        <source>Dial as the dialing rules say</source>
        <translation>Marcar según las reglas de marcación</translation>
    </message>
    <message>
        <source>Dial the area code for local calls</source>
        <translation>Marcar el prefijo en llamadas locales</translation>
    </message>
    <message>
        <source>Dial 1 and the area code for local calls</source>
        <translation>Marcar 1 y el prefijo en llamadas locales</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>Cadena de marcación</translation>
    </message>
    <message>
        <source>Outside line access:</source>
        <translation>Acceso a línea externa:</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>Desactivar llamada en espera:</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>Marcar por:</translation>
    </message>
    <message>
        <source>Dialing from</source>
        <translation>Marcando desde</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>País:</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Prefijo:</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>Llamadas locales:</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>Cadena de marcación:</translation>
    </message>
    <message>
        <source>Applications opened after connecting</source>
        <translation>Aplicaciones que se abren tras conectar</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Añadir…</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Applications opened after connecting:</source>
        <translation>Aplicaciones que se abren tras conectar:</translation>
    </message>
    <message>
        <source>Choose an application</source>
        <translation>Elegir una aplicación</translation>
    </message>
    <message>
        <source>Log in automatically at known hotspots</source>
        <translation>Iniciar sesión automáticamente en hotspots conocidos</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Application</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ubicación</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Preferencias…</translation>
    </message>
    <message>
        <source>Dial Settings...</source>
        <translation>Configuración de marcación…</translation>
    </message>
</context>
<context>
    <name>StatusWindowController</name>
    <message>
        <source>Connecting to:</source>
        <translation>Conectando con:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Estado:</translation>
    </message>
    <message>
        <source>Redial</source>
        <translation>Volver a marcar</translation>
    </message>
    <message>
        <source>Dial Another</source>
        <translation>Marcar otro</translation>
    </message>
    <message>
        <source>Connected to:</source>
        <translation>Conectado a:</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>Show ZavroConnect</source>
        <translation>Mostrar ZavroConnect</translation>
    </message>
    <message>
        <source>Quit ZavroConnect</source>
        <translation>Salir de ZavroConnect</translation>
    </message>
    <message>
        <source>ZavroConnect: connected to %1</source>
        <translation>ZavroConnect: conectado a %1</translation>
    </message>
    <message>
        <source>ZavroConnect: connecting</source>
        <translation>ZavroConnect: conectando</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Conectado a %1</translation>
    </message>
    <message>
        <source>The connection to %1 has ended.</source>
        <translation>La conexión con %1 ha finalizado.</translation>
    </message>
</context>
<context>
    <name>UpdateWindowController</name>
    <message>
        <source>Progress</source>
        <translation>Progreso</translation>
    </message>
</context>
</TS>
