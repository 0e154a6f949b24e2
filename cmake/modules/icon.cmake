vesperine_embed(SYMBOL window_icon FILE ${CMAKE_SOURCE_DIR}/assets/icon.png)
