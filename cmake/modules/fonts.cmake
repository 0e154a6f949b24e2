# The four built-in faces, fetched by scripts/setup.d/10-fonts.sh. Their order
# here is irrelevant; the text engine fixes the face order.
vesperine_embed(SYMBOL font_playfair_regular FILE ${VESPERINE_ASSET_DIR}/fonts/PlayfairDisplay_400Regular.ttf)
vesperine_embed(SYMBOL font_figtree_regular FILE ${VESPERINE_ASSET_DIR}/fonts/Figtree_400Regular.ttf)
vesperine_embed(SYMBOL font_figtree_semibold FILE ${VESPERINE_ASSET_DIR}/fonts/Figtree_600SemiBold.ttf)
vesperine_embed(SYMBOL font_figtree_bold FILE ${VESPERINE_ASSET_DIR}/fonts/Figtree_700Bold.ttf)
# The symbols the labels use that those faces lack (• … ▶ ✔ and arrows): DejaVu
# Sans from Debian's fonts-dejavu-core, built in so that Windows, which has no
# such file, draws them too.
vesperine_embed(SYMBOL font_symbols FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
