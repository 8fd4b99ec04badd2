# Archive packing for the other data steps (orvex_embed_folder), defined before them: the
# steps of this folder run in name order.
include(${Orvex_SOURCE_DIR}/cmake/OrvexPack.cmake)
