# Generators of the programs' pictures, their font and their help file.
add_subdirectory(artwork)
add_subdirectory(font)
add_subdirectory(help)
