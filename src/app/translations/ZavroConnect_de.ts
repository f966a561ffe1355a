<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutWindowController</name>
    <message>
        <source>About ZavroConnect</source>
        <translation>Über ZavroConnect</translation>
    </message>
    <message>
        <source>Copyright © Zavro. All rights reserved.</source>
        <translation>Copyright © Zavro. Alle Rechte vorbehalten.</translation>
    </message>
</context>
<context>
    <name>BookmarkDrawer</name>
    <message>
        <source>Bookmarks</source>
        <translation>Lesezeichen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Delete bookmark</source>
        <translation>Lesezeichen löschen</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Bookmark settings</source>
        <translation>Lesezeichen-Einstellungen</translation>
    </message>
</context>
<context>
    <name>BookmarkSettingsWindow</name>
    <message>
        <source>As the dialing rules say</source>
        <translation>Nach den Wählregeln</translation>
    </message>
    <message>
        <source>Area code + number</source>
        <translation>Vorwahl + Rufnummer</translation>
    </message>
    <message>
        <source>1 + area code + number</source>
        <translation>1 + Vorwahl + Rufnummer</translation>
    </message>
    <message>
        <source>Bookmark Settings</source>
        <translation>Lesezeichen-Einstellungen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Standort:</translation>
    </message>
    <message>
        <source>Connection type:</source>
        <translation>Verbindungsart:</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>Telefon:</translation>
    </message>
    <message>
        <source>Outside line:</source>
        <translation>Amtsholung:</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>Anklopfen deaktivieren:</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>Tonwahl</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>Impulswahl</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>Wählverfahren:</translation>
    </message>
    <message>
        <source>Dialing from:</source>
        <translation>Einwahl von:</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Vorwahl:</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>Ortsgespräche:</translation>
    </message>
</context>
<context>
    <name>BookmarkTableModel</name>
    <message>
        <source>Bookmark settings</source>
        <translation>Lesezeichen-Einstellungen</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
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
        <translation>Wählprotokoll</translation>
    </message>
    <message>
        <source>Dial history</source>
        <translation>Wählprotokoll</translation>
    </message>
    <message>
        <source>No calls have been made yet.</source>
        <translation>Es wurde noch keine Einwahl vorgenommen.</translation>
    </message>
</context>
<context>
    <name>LoginWindowController</name>
    <message>
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domäne</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>Kennwort speichern</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Domäne:</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Log in to %1 at %2.</source>
        <translation>Anmeldung bei %1, Standort %2.</translation>
    </message>
    <message>
        <source>Log in at %1.</source>
        <translation>Anmeldung am Standort %1.</translation>
    </message>
    <message>
        <source>Log in to %1.</source>
        <translation>Anmeldung bei %1.</translation>
    </message>
</context>
<context>
    <name>MainWindowController</name>
    <message>
        <source>Access types</source>
        <translation>Zugangsarten</translation>
    </message>
    <message>
        <source>Bookmark</source>
        <translation>Lesezeichen</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Quit ZavroConnect</source>
        <translation>ZavroConnect &amp;beenden</translation>
    </message>
    <message>
        <source>&amp;Connection</source>
        <translation>&amp;Verbindung</translation>
    </message>
    <message>
        <source>POP &amp;Information</source>
        <translation>&amp;Informationen zum Einwahlknoten</translation>
    </message>
    <message>
        <source>&amp;Update Phonebook</source>
        <translation>Telefonbuch &amp;aktualisieren</translation>
    </message>
    <message>
        <source>Dial &amp;History</source>
        <translation>&amp;Wählprotokoll</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>ZavroConnect &amp;Help</source>
        <translation>ZavroConnect-&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About ZavroConnect</source>
        <translation>Ü&amp;ber ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;Bookmarks</source>
        <translation>&amp;Lesezeichen</translation>
    </message>
    <message>
        <source>&amp;Add Bookmark</source>
        <translation>Lesezeichen &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Delete Bookmark</source>
        <translation>Lesezeichen &amp;löschen</translation>
    </message>
    <message>
        <source>&amp;Show Bookmarks</source>
        <translation>Lesezeichen &amp;anzeigen</translation>
    </message>
</context>
<context>
    <name>POPInfoWindowController</name>
    <message>
        <source>POP Information</source>
        <translation>Informationen zum Einwahlknoten</translation>
    </message>
    <message>
        <source>Support phone:</source>
        <translation>Support-Telefon:</translation>
    </message>
    <message>
        <source>Support message:</source>
        <translation>Support-Hinweis:</translation>
    </message>
</context>
<context>
    <name>PopListView</name>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Region</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Land:</translation>
    </message>
    <message>
        <source>City:</source>
        <translation>Ort:</translation>
    </message>
    <message>
        <source>Points of presence</source>
        <translation>Einwahlknoten</translation>
    </message>
    <message>
        <source>Area code</source>
        <translation>Vorwahl</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>Wählfolge</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Vorwahl:</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>Wählfolge:</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Region:</translation>
    </message>
</context>
<context>
    <name>PopTableModel</name>
    <message>
        <source>City</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Standort</translation>
    </message>
</context>
<context>
    <name>PrefController</name>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Bereiche</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Dial Settings</source>
        <translation>Wähleinstellungen</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>Kennwort speichern</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domäne</translation>
    </message>
    <message>
        <source>Project code</source>
        <translation>Projektcode</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Domäne:</translation>
    </message>
    <message>
        <source>Project code:</source>
        <translation>Projektcode:</translation>
    </message>
    <message>
        <source>Modem</source>
        <translation>Modem</translation>
    </message>
    <message>
        <source>Modem script</source>
        <translation>Modemskript</translation>
    </message>
    <message>
        <source>Redial attempts</source>
        <translation>Wahlwiederholungen</translation>
    </message>
    <message>
        <source>Dial timeout</source>
        <translation>Wählzeitlimit</translation>
    </message>
    <message>
        <source>Smart redial</source>
        <translation>Intelligente Wahlwiederholung</translation>
    </message>
    <message>
        <source>Wait for dial tone</source>
        <translation>Auf Wählton warten</translation>
    </message>
    <message>
        <source>Update the phonebook automatically</source>
        <translation>Telefonbuch automatisch aktualisieren</translation>
    </message>
    <message>
        <source>Open the web browser after connecting</source>
        <translation>Nach dem Verbinden den Webbrowser öffnen</translation>
    </message>
    <message>
        <source>Modem:</source>
        <translation>Modem:</translation>
    </message>
    <message>
        <source>Modem script:</source>
        <translation>Modemskript:</translation>
    </message>
    <message>
        <source>Redial attempts:</source>
        <translation>Wahlwiederholungen:</translation>
    </message>
    <message>
        <source>Dial timeout (seconds):</source>
        <translation>Wählzeitlimit (Sekunden):</translation>
    </message>
    <message>
        <source>Outside line access</source>
        <translation>Amtsholung</translation>
    </message>
    <message>
        <source>Disable call waiting</source>
        <translation>Anklopfen deaktivieren</translation>
    </message>
    <message>
        <source>Dial using</source>
        <translation>Wählverfahren</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>Tonwahl</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>Impulswahl</translation>
    </message>
    <message>
        <source>Dial as if from the POP&apos;s location</source>
        <translation>Wählen wie vom Standort des Einwahlknotens</translation>
    </message>
    <message>
        <source>Dialing from country</source>
        <translation>Einwahl aus Land</translation>
    </message>
    <message>
        <source>Dialing from area code</source>
        <translation>Einwahl aus Vorwahlbereich</translation>
    </message>
    <message>
        <source>Local calls</source>
        <translation>Ortsgespräche</translation>
    </message>
    <message>
        <source>Dial as the dialing rules say</source>
        <translation>Nach den Wählregeln wählen</translation>
    </message>
    <message>
        <source>Dial the area code for local calls</source>
        <translation>Bei Ortsgesprächen die Vorwahl wählen</translation>
    </message>
    <message>
        <source>Dial 1 and the area code for local calls</source>
        <translation>Bei Ortsgesprächen 1 und die Vorwahl wählen</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>Wählfolge</translation>
    </message>
    <message>
        <source>Outside line access:</source>
        <translation>Amtsholung:</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>Anklopfen deaktivieren:</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>Wählverfahren:</translation>
    </message>
    <message>
        <source>Dialing from</source>
        <translation>Einwahl von</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Land:</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Vorwahl:</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>Ortsgespräche:</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>Wählfolge:</translation>
    </message>
    <message>
        <source>Applications opened after connecting</source>
        <translation>Nach dem Verbinden geöffnete Programme</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen…</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Applications opened after connecting:</source>
        <translation>Nach dem Verbinden geöffnete Programme:</translation>
    </message>
    <message>
        <source>Choose an application</source>
        <translation>Programm auswählen</translation>
    </message>
    <message>
        <source>Log in automatically at known hotspots</source>
        <translation>An bekannten Hotspots automatisch anmelden</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Application</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen…</translation>
    </message>
    <message>
        <source>Dial Settings...</source>
        <translation>Wähleinstellungen…</translation>
    </message>
</context>
<context>
    <name>StatusWindowController</name>
    <message>
        <source>Connecting to:</source>
        <translation>Verbindung mit:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>Redial</source>
        <translation>Erneut wählen</translation>
    </message>
    <message>
        <source>Dial Another</source>
        <translation>Anderen wählen</translation>
    </message>
    <message>
        <source>Connected to:</source>
        <translation>Verbunden mit:</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>Show ZavroConnect</source>
        <translation>ZavroConnect anzeigen</translation>
    </message>
    <message>
        <source>Quit ZavroConnect</source>
        <translation>ZavroConnect beenden</translation>
    </message>
    <message>
        <source>ZavroConnect: connected to %1</source>
        <translation>ZavroConnect: verbunden mit %1</translation>
    </message>
    <message>
        <source>ZavroConnect: connecting</source>
        <translation>ZavroConnect: Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Verbunden mit %1</translation>
    </message>
    <message>
        <source>The connection to %1 has ended.</source>
        <translation>Die Verbindung mit %1 wurde beendet.</translation>
    </message>
</context>
<context>
    <name>UpdateWindowController</name>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
</context>
</TS>
