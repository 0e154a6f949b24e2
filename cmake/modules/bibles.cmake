# The two built-in Bibles, exported from Debian's SWORD modules by scripts/setup.d/20-bibles.sh.
vesperine_embed(SYMBOL web_tsv FILE ${VESPERINE_ASSET_DIR}/web.tsv.gz)
vesperine_embed(SYMBOL kjv_tsv FILE ${VESPERINE_ASSET_DIR}/kjv.tsv.gz)
