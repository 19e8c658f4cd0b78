// Keeps the window library non-empty until the window's own files arrive.
