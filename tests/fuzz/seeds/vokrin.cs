[General]
CurrentLanguage=cs
[Texts]
T0001=Dávkování
T0002=Váha cementu
T0003=Šnek èerpadla
T0004=Chyba pøíkazu: žádná odezva
T0005=Smìs pøipravena
