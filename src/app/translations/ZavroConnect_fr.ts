<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutWindowController</name>
    <message>
        <source>About ZavroConnect</source>
        <translation>À propos de ZavroConnect</translation>
    </message>
    <message>
        <source>Copyright © Zavro. All rights reserved.</source>
        <translation>Copyright © Zavro. Tous droits réservés.</translation>
    </message>
</context>
<context>
    <name>BookmarkDrawer</name>
    <message>
        <source>Bookmarks</source>
        <translation>Signets</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete bookmark</source>
        <translation>Supprimer le signet</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Réglages…</translation>
    </message>
    <message>
        <source>Bookmark settings</source>
        <translation>Réglages du signet</translation>
    </message>
</context>
<context>
    <name>BookmarkSettingsWindow</name>
    <message>
        <source>As the dialing rules say</source>
        <translation>Selon les règles de numérotation</translation>
    </message>
    <message>
        <source>Area code + number</source>
        <translation>Indicatif + numéro</translation>
    </message>
    <message>
        <source>1 + area code + number</source>
        <translation>1 + indicatif + numéro</translation>
    </message>
    <message>
        <source>Bookmark Settings</source>
        <translation>Réglages du signet</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Lieu :</translation>
    </message>
    <message>
        <source>Connection type:</source>
        <translation>Type de connexion :</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>Téléphone :</translation>
    </message>
    <message>
        <source>Outside line:</source>
        <translation>Prise de ligne :</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>Désactiver le signal d&apos;appel :</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>Fréquences vocales</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>Impulsions</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>Numérotation par :</translation>
    </message>
    <message>
        <source>Dialing from:</source>
        <translation>Appel depuis :</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Indicatif :</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>Appels locaux :</translation>
    </message>
</context>
<context>
    <name>BookmarkTableModel</name>
    <message>
        <source>Bookmark settings</source>
        <translation>Réglages du signet</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Infos</translation>
    </message>
</context>
<context>
    <name>DialHistoryWindowController</name>
    <message>
        <source>Dial History</source>
        <translation>Historique des appels</translation>
    </message>
    <message>
        <source>Dial history</source>
        <translation>Historique des appels</translation>
    </message>
    <message>
        <source>No calls have been made yet.</source>
        <translation>Aucun appel n&apos;a encore été passé.</translation>
    </message>
</context>
<context>
    <name>LoginWindowController</name>
    <message>
        <source>Login</source>
        <translation>Identification</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nom d&apos;utilisateur</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domaine</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>Enregistrer le mot de passe</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Domaine :</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Log in to %1 at %2.</source>
        <translation>Identification auprès de %1, site %2.</translation>
    </message>
    <message>
        <source>Log in at %1.</source>
        <translation>Identification sur le site %1.</translation>
    </message>
    <message>
        <source>Log in to %1.</source>
        <translation>Identification auprès de %1.</translation>
    </message>
</context>
<context>
    <name>MainWindowController</name>
    <message>
        <source>Access types</source>
        <translation>Types d&apos;accès</translation>
    </message>
    <message>
        <source>Bookmark</source>
        <translation>Signet</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Sélection</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Quit ZavroConnect</source>
        <translation>&amp;Quitter ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;Connection</source>
        <translation>&amp;Connexion</translation>
    </message>
    <message>
        <source>POP &amp;Information</source>
        <translation>&amp;Informations sur le point d&apos;accès</translation>
    </message>
    <message>
        <source>&amp;Update Phonebook</source>
        <translation>&amp;Mettre à jour l&apos;annuaire</translation>
    </message>
    <message>
        <source>Dial &amp;History</source>
        <translation>&amp;Historique des appels</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>ZavroConnect &amp;Help</source>
        <translation>&amp;Aide de ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;About ZavroConnect</source>
        <translation>À &amp;propos de ZavroConnect</translation>
    </message>
    <message>
        <source>&amp;Bookmarks</source>
        <translation>&amp;Signets</translation>
    </message>
    <message>
        <source>&amp;Add Bookmark</source>
        <translation>&amp;Ajouter un signet</translation>
    </message>
    <message>
        <source>&amp;Delete Bookmark</source>
        <translation>&amp;Supprimer le signet</translation>
    </message>
    <message>
        <source>&amp;Show Bookmarks</source>
        <translation>&amp;Afficher les signets</translation>
    </message>
</context>
<context>
    <name>POPInfoWindowController</name>
    <message>
        <source>POP Information</source>
        <translation>Informations sur le point d&apos;accès</translation>
    </message>
    <message>
        <source>Support phone:</source>
        <translation>Téléphone d&apos;assistance :</translation>
    </message>
    <message>
        <source>Support message:</source>
        <translation>Message d&apos;assistance :</translation>
    </message>
</context>
<context>
    <name>PopListView</name>
    <message>
        <source>Country</source>
        <translation>Pays</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Région</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Ville</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Pays :</translation>
    </message>
    <message>
        <source>City:</source>
        <translation>Ville :</translation>
    </message>
    <message>
        <source>Points of presence</source>
        <translation>Points d&apos;accès</translation>
    </message>
    <message>
        <source>Area code</source>
        <translation>Indicatif</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>Séquence de numérotation</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Indicatif :</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>Séquence de numérotation :</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Région :</translation>
    </message>
</context>
<context>
    <name>PopTableModel</name>
    <message>
        <source>City</source>
        <translation>Ville</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Téléphone</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Débit</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Lieu</translation>
    </message>
</context>
<context>
    <name>PrefController</name>
    <message>
        <source>Preferences</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Sections</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Identification</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Dial Settings</source>
        <translation>Réglages de numérotation</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nom d&apos;utilisateur</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>Enregistrer le mot de passe</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domaine</translation>
    </message>
    <message>
        <source>Project code</source>
        <translation>Code de projet</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nom d&apos;utilisateur :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Domaine :</translation>
    </message>
    <message>
        <source>Project code:</source>
        <translation>Code de projet :</translation>
    </message>
    <message>
        <source>Modem</source>
        <translation>Modem</translation>
    </message>
    <message>
        <source>Modem script</source>
        <translation>Script du modem</translation>
    </message>
    <message>
        <source>Redial attempts</source>
        <translation>Tentatives de rappel</translation>
    </message>
    <message>
        <source>Dial timeout</source>
        <translation>Délai de numérotation</translation>
    </message>
    <message>
        <source>Smart redial</source>
        <translation>Rappel intelligent</translation>
    </message>
    <message>
        <source>Wait for dial tone</source>
        <translation>Attendre la tonalité</translation>
    </message>
    <message>
        <source>Update the phonebook automatically</source>
        <translation>Mettre à jour l&apos;annuaire automatiquement</translation>
    </message>
    <message>
        <source>Open the web browser after connecting</source>
        <translation>Ouvrir le navigateur web après la connexion</translation>
    </message>
    <message>
        <source>Modem:</source>
        <translation>Modem :</translation>
    </message>
    <message>
        <source>Modem script:</source>
        <translation>Script du modem :</translation>
    </message>
    <message>
        <source>Redial attempts:</source>
        <translation>Tentatives de rappel :</translation>
    </message>
    <message>
        <source>Dial timeout (seconds):</source>
        <translation>Délai de numérotation (secondes) :</translation>
    </message>
    <message>
        <source>Outside line access</source>
        <translation>Prise de ligne extérieure</translation>
    </message>
    <message>
        <source>Disable call waiting</source>
        <translation>Désactiver le signal d&apos;appel</translation>
    </message>
    <message>
        <source>Dial using</source>
        <translation>Numérotation par</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>Fréquences vocales</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>Impulsions</translation>
    </message>
    <message>
        <source>Dial as if from the POP&apos;s location</source>
        <translation>Composer comme depuis le lieu du point d&apos;accès</translation>
    </message>
    <message>
        <source>Dialing from country</source>
        <translation>Pays d&apos;appel</translation>
    </message>
    <message>
        <source>Dialing from area code</source>
        <translation>Indicatif d&apos;appel</translation>
    </message>
    <message>
        <source>Local calls</source>
        <translation>Appels locaux</translation>
    </message>
    <message>
        <source>Dial as the dialing rules say</source>
        <translation>Composer selon les règles de numérotation</translation>
    </message>
    <message>
        <source>Dial the area code for local calls</source>
        <translation>Composer l&apos;indicatif pour les appels locaux</translation>
    </message>
    <message>
        <source>Dial 1 and the area code for local calls</source>
        <translation>Composer le 1 et l&apos;indicatif pour les appels locaux</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>Séquence de numérotation</translation>
    </message>
    <message>
        <source>Outside line access:</source>
        <translation>Prise de ligne extérieure :</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>Désactiver le signal d&apos;appel :</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>Numérotation par :</translation>
    </message>
    <message>
        <source>Dialing from</source>
        <translation>Appel depuis</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Pays :</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>Indicatif :</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>Appels locaux :</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>Séquence de numérotation :</translation>
    </message>
    <message>
        <source>Applications opened after connecting</source>
        <translation>Applications ouvertes après la connexion</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ajouter…</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Applications opened after connecting:</source>
        <translation>Applications ouvertes après la connexion :</translation>
    </message>
    <message>
        <source>Choose an application</source>
        <translation>Choisir une application</translation>
    </message>
    <message>
        <source>Log in automatically at known hotspots</source>
        <translation>S&apos;identifier automatiquement sur les hotspots connus</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Emplacement</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Préférences…</translation>
    </message>
    <message>
        <source>Dial Settings...</source>
        <translation>Réglages de numérotation…</translation>
    </message>
</context>
<context>
    <name>StatusWindowController</name>
    <message>
        <source>Connecting to:</source>
        <translation>Connexion à :</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>État :</translation>
    </message>
    <message>
        <source>Redial</source>
        <translation>Rappeler</translation>
    </message>
    <message>
        <source>Dial Another</source>
        <translation>Autre numéro</translation>
    </message>
    <message>
        <source>Connected to:</source>
        <translation>Connecté à :</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>Show ZavroConnect</source>
        <translation>Afficher ZavroConnect</translation>
    </message>
    <message>
        <source>Quit ZavroConnect</source>
        <translation>Quitter ZavroConnect</translation>
    </message>
    <message>
        <source>ZavroConnect: connected to %1</source>
        <translation>ZavroConnect : connecté à %1</translation>
    </message>
    <message>
        <source>ZavroConnect: connecting</source>
        <translation>ZavroConnect : connexion en cours</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Connecté à %1</translation>
    </message>
    <message>
        <source>The connection to %1 has ended.</source>
        <translation>La connexion à %1 est terminée.</translation>
    </message>
</context>
<context>
    <name>UpdateWindowController</name>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
</context>
</TS>
