// A helper of one test folder.
#pragma once
