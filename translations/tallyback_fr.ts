<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutWindow</name>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Database routines, secure updating,</source>
        <translation>Base de données, mise à jour sûre,</translation>
    </message>
    <message>
        <source>text parsing and control graphics</source>
        <translation>analyse de texte et graphiques</translation>
    </message>
    <message>
        <source>© 2025-2026 The Tallyback Developers
All rights reserved.</source>
        <translation>© 2025-2026 L’équipe Tallyback
Tous droits réservés.</translation>
    </message>
    <message>
        <source>© 2025-2026 TD. All rights reserved.</source>
        <translation>© 2025-2026 ÉT. Tous droits réservés.</translation>
    </message>
</context>
<context>
    <name>MenuBar1</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>About Tallyback</source>
        <translation>À propos de Tallyback</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>É&amp;dition</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Co&amp;uper</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>C&amp;oller</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Supprimer</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Tout sélectionner</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Enter amount including taxes</source>
        <translation>Entrez le montant taxes comprises</translation>
    </message>
    <message>
        <source>GST rate</source>
        <translation>Taux de TPS</translation>
    </message>
    <message>
        <source>PST rate</source>
        <translation>Taux de TVP</translation>
    </message>
    <message>
        <source>Includes GST</source>
        <translation>TPS incluse</translation>
    </message>
    <message>
        <source>Includes PST</source>
        <translation>TVP incluse</translation>
    </message>
    <message>
        <source>TOTAL</source>
        <translation>TOTAL</translation>
    </message>
    <message>
        <source>GST %</source>
        <translation>TPS %</translation>
    </message>
    <message>
        <source>PST %</source>
        <translation>TVP %</translation>
    </message>
    <message>
        <source>Separated</source>
        <translation>Détail</translation>
    </message>
    <message>
        <source>Sub-Total:</source>
        <translation>Sous-total&#xa0;:</translation>
    </message>
    <message>
        <source>GST:</source>
        <translation>TPS&#xa0;:</translation>
    </message>
    <message>
        <source>PST:</source>
        <translation>TVP&#xa0;:</translation>
    </message>
    <message>
        <source>Sub-total</source>
        <translation>Sous-total</translation>
    </message>
    <message>
        <source>GST amount</source>
        <translation>Montant de la TPS</translation>
    </message>
    <message>
        <source>PST amount</source>
        <translation>Montant de la TVP</translation>
    </message>
    <message>
        <source>&amp;Rates</source>
        <translation>&amp;Taux</translation>
    </message>
    <message>
        <source>No total to check</source>
        <translation>Aucun total à vérifier</translation>
    </message>
    <message>
        <source>Not checked: a rate is below zero</source>
        <translation>Non vérifié&#xa0;: un taux est négatif</translation>
    </message>
    <message>
        <source>Too large to check to the cent</source>
        <translation>Trop grand pour être vérifié au cent près</translation>
    </message>
    <message>
        <source>No sub-total gives %1:</source>
        <translation>Aucun sous-total ne donne %1&#xa0;:</translation>
    </message>
    <message>
        <source>No tax ticked: sub-total = total = %1</source>
        <translation>Aucune taxe cochée&#xa0;: sous-total = total = %1</translation>
    </message>
    <message>
        <source>%1 GST</source>
        <translation>%1 TPS</translation>
    </message>
    <message>
        <source>%1 PST</source>
        <translation>%1 TVP</translation>
    </message>
    <message>
        <source>Copy All</source>
        <translation>Tout copier</translation>
    </message>
    <message>
        <source>Copy Sub-total</source>
        <translation>Copier le sous-total</translation>
    </message>
    <message>
        <source>Copy GST</source>
        <translation>Copier la TPS</translation>
    </message>
    <message>
        <source>Copy PST</source>
        <translation>Copier la TVP</translation>
    </message>
    <message>
        <source>Sub-total	%1
GST	%2
PST	%3
Total	%4
</source>
        <translation>Sous-total	%1
TPS	%2
TVP	%3
Total	%4
</translation>
    </message>
    <message>
        <source>%1%2 = %3 %4</source>
        <comment>a sub-total, its taxes as terms, their sum and a mark</comment>
        <translation>%1%2 = %3 %4</translation>
    </message>
</context>
<context>
    <name>tallyback::RatesMenu</name>
    <message>
        <source>Newfoundland and Labrador</source>
        <translation>Terre-Neuve-et-Labrador</translation>
    </message>
    <message>
        <source>Prince Edward Island</source>
        <translation>Île-du-Prince-Édouard</translation>
    </message>
    <message>
        <source>Nova Scotia</source>
        <translation>Nouvelle-Écosse</translation>
    </message>
    <message>
        <source>New Brunswick</source>
        <translation>Nouveau-Brunswick</translation>
    </message>
    <message>
        <source>Quebec</source>
        <translation>Québec</translation>
    </message>
    <message>
        <source>Ontario</source>
        <translation>Ontario</translation>
    </message>
    <message>
        <source>Manitoba</source>
        <translation>Manitoba</translation>
    </message>
    <message>
        <source>Saskatchewan</source>
        <translation>Saskatchewan</translation>
    </message>
    <message>
        <source>Alberta</source>
        <translation>Alberta</translation>
    </message>
    <message>
        <source>British Columbia</source>
        <translation>Colombie-Britannique</translation>
    </message>
    <message>
        <source>Yukon</source>
        <translation>Yukon</translation>
    </message>
    <message>
        <source>Northwest Territories</source>
        <translation>Territoires du Nord-Ouest</translation>
    </message>
    <message>
        <source>Nunavut</source>
        <translation>Nunavut</translation>
    </message>
    <message>
        <source>HST</source>
        <translation>TVH</translation>
    </message>
    <message>
        <source>QST</source>
        <translation>TVQ</translation>
    </message>
    <message>
        <source>PST</source>
        <translation>TVP</translation>
    </message>
    <message>
        <source>%1 — GST %2%</source>
        <translation>%1 — TPS %2&#xa0;%</translation>
    </message>
    <message>
        <source>%1 — HST %2% (%3 + %4)</source>
        <translation>%1 — TVH %2&#xa0;% (%3 + %4)</translation>
    </message>
    <message>
        <source>%1 — GST %2% + %3 %4%</source>
        <translation>%1 — TPS %2&#xa0;% + %3 %4&#xa0;%</translation>
    </message>
    <message>
        <source>Rates</source>
        <translation>Taux</translation>
    </message>
    <message>
        <source>In force since %1
Source: %2</source>
        <translation>En vigueur depuis le %1
Source&#xa0;: %2</translation>
    </message>
    <message>
        <source>(not given)</source>
        <translation>(non précisé)</translation>
    </message>
    <message>
        <source>Could not read %1 at line %2</source>
        <translation>Lecture impossible de %1 à la ligne %2</translation>
    </message>
    <message>
        <source>Could not read %1</source>
        <translation>Lecture impossible de %1</translation>
    </message>
    <message>
        <source>The rates table installed with the program is missing</source>
        <translation>La table des taux installée avec le programme est introuvable</translation>
    </message>
    <message>
        <source>&amp;Edit Rates…</source>
        <translation>&amp;Modifier les taux…</translation>
    </message>
    <message>
        <source>Could not make %1: %2</source>
        <translation>Impossible de créer %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>No program was found to open %1; open it in a text editor, save it, and the Rates menu follows.</source>
        <translation>Aucun programme n’a été trouvé pour ouvrir %1&#xa0;; ouvrez-le dans un éditeur de texte et enregistrez-le&#xa0;: le menu Taux suivra.</translation>
    </message>
</context>
</TS>
